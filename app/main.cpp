/*
 * Passes the arguments and standard streams to RunCli and returns its status.
 */
#include <iostream>

#include "app/cli.h"

int main(int argc, char** argv) {
    return xpromo::app::RunCli(argc, argv, std::cout, std::cerr);
}
