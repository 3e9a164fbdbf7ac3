// The registry as a reference: `xpromo classes`, `xpromo schema`, and the files generated from
// them (docs/components.md, samples/scene.schema.json), which must not go stale.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/cli_run.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kSource = XPROMO_SOURCE_DIR;

// One generated file and the arguments of the command whose output it has to equal. A further
// generated file needs one more value in the list below.
struct GeneratedFile {
    const char* name;
    const char* path;  // below the source tree
    std::vector<std::string> args;
};

void PrintTo(const GeneratedFile& f, std::ostream* os) {
    *os << f.name;
}

class Generated : public testing::TestWithParam<GeneratedFile> {};

// A class, field or operation added without regenerating the file fails here.
TEST_P(Generated, IsWhatTheCommandPrintsNow) {
    const apptest::CliRun r = apptest::RunXpromo(GetParam().args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared byte for byte, line breaks included. Comparing inside EXPECT_TRUE keeps a mismatch
    // to the hint below instead of printing both whole texts.
    EXPECT_TRUE(host::ReadFileText(kSource / GetParam().path) == r.out)
        << GetParam().path << " is out of date: run `make docs` and commit it";
}

INSTANTIATE_TEST_SUITE_P(
    Files, Generated,
    testing::Values(GeneratedFile{"ComponentsDoc", "docs/components.md", {"classes"}},
                    GeneratedFile{"SceneSchema", "samples/scene.schema.json", {"schema"}}),
    [](const auto& i) { return std::string(i.param.name); });

// Works on any list of objects with a "name", so the tests use it for classes, operations and
// inputs alike. The first match is returned as a copy; a missing name is recorded as a failure and
// gives an empty object.
json ClassNamed(const json& list, const std::string& name) {
    for (const json& c : list) {
        if (c["name"] == name)
            return c;
    }
    ADD_FAILURE() << "no class " << name;
    return json::object();
}

TEST(Classes, JsonNamesFieldsDefaultsAccessArgumentsSdkAndEditorHints) {
    const apptest::CliRun r = apptest::RunXpromo({"classes", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json reference = json::parse(r.out);

    const json admob = ClassNamed(reference["components"], "Admob");
    EXPECT_EQ(admob["sdk"], "ads");
    // The whole array is compared, so order counts, and so does an extra operation. One without an
    // argument says null.
    EXPECT_EQ(admob["operations"],
              json::parse(R"([{"name": "RequestInterstitialAd", "access": "private",
                               "argument": null},
                              {"name": "ShowInterstitialAd", "access": "public",
                               "argument": null}])"));
    const json board = ClassNamed(reference["components"], "BoardAdsVesmora");
    // A class without an SDK still has the key, with null as its value.
    EXPECT_TRUE(board["sdk"].is_null());
    // The checks sit inside the loop and would be skipped without a word if the field were gone;
    // the flag turns that into a failure.
    bool sawBase = false;
    for (const json& f : board["fields"]) {
        if (f["name"] == "ContentServerBaseUrl") {
            sawBase = true;
            EXPECT_EQ(f["type"], "string");
            EXPECT_EQ(f["default"], "http://127.0.0.1");
            EXPECT_EQ(f["access"], "public");
        }
    }
    EXPECT_TRUE(sawBase);
    const json machine = ClassNamed(reference["components"], "StateMachine");
    EXPECT_EQ(ClassNamed(machine["operations"], "GoTo")["argument"], "text");

    const json swap = ClassNamed(reference["actions"], "SwapSpriteRandom");
    EXPECT_EQ(swap["category"], "sprite");
    const json weights = ClassNamed(swap["inputs"], "weights");
    EXPECT_EQ(weights["type"], "float list");
    EXPECT_EQ(weights["default"], json::parse("[1.0, 1.0, 1.0]"));
    // Compared as parsed JSON, so spacing and the order of the keys in this text do not matter.
    EXPECT_EQ(weights["editor"], json::parse(R"({"list": "Sprites", "column": "Weight",
                              "slider": {"min": 0.0, "max": 1.0}})"));
    EXPECT_EQ(ClassNamed(swap["inputs"], "gameObject")["editor"],
              json::parse(R"({"required": true, "needs_component": "SpriteRenderer"})"));
}

// The schema covers every class with its fields, refusing others; scene files may name it.
TEST(Schema, DescribesEveryComponentsFieldsAndScenesMayNameIt) {
    const apptest::CliRun r = apptest::RunXpromo({"schema"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json schema = json::parse(r.out);
    EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
    // The dot is part of a single key under $defs, not a step into a nested object.
    const json& fields = schema["$defs"]["fields.BoardAdsVesmora"];
    // This is what makes a validator reject a misspelled field instead of passing over it.
    EXPECT_EQ(fields["additionalProperties"], false);
    EXPECT_EQ(fields["properties"]["ContentServerBaseUrl"]["type"], "string");
    EXPECT_EQ(fields["properties"]["small_ImagePanel"]["type"], "array");

    // Ending at 0 keeps the run minimal; what counts is that the scene is accepted.
    const apptest::CliRun play = apptest::RunXpromo(
        {"play", (kSource / "samples/scenes/ads.json").string(), "--until", "0", "--quiet"});
    EXPECT_EQ(play.status, 0) << play.err;
}

}  // namespace
}  // namespace xpromo
