#pragma once
// Dear ImGui frames drawn with SDL2: into a window, or into an off-screen canvas for headless
// screenshots; and the window's pixels read back as an image.
#include <memory>
#include <string>

#include "xpromo/host/media/texture.h"

struct ImDrawData;
struct ImFontAtlas;
struct ImGuiContext;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Window;

namespace xpromo::host {

// Draws ImGui's draw data with an SDL renderer. Made for one ImGui context, whose font atlas it
// uploads at construction.
class ImGuiSdlRenderer {
public:
    ImGuiSdlRenderer(SDL_Renderer& renderer, ImGuiContext& context);
    ~ImGuiSdlRenderer();
    ImGuiSdlRenderer(const ImGuiSdlRenderer&) = delete;
    ImGuiSdlRenderer& operator=(const ImGuiSdlRenderer&) = delete;

    // Clears the target and draws the frame; presents it when drawing to a window.
    void Draw(ImDrawData& data);
    // The target's pixels as drawn by the latest Draw. Throws std::runtime_error on failure.
    Image ReadPixels() const;

private:
    SDL_Renderer& renderer_;
    SDL_Texture* font_ = nullptr;
    // The atlas is shared by every context: its texture id is the latest renderer's, so this
    // one draws its own copy wherever a frame names the atlas.
    const ImFontAtlas* atlas_ = nullptr;
};

// An off-screen target of a fixed size, with no display needed.
class SdlCanvas {
public:
    // Throws std::runtime_error when SDL cannot make the surface or its renderer.
    SdlCanvas(int width, int height);
    ~SdlCanvas();
    SdlCanvas(const SdlCanvas&) = delete;
    SdlCanvas& operator=(const SdlCanvas&) = delete;
    SDL_Renderer& Renderer() const { return *renderer_; }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

// A desktop window with an SDL renderer, feeding its input to one ImGui context.
class SdlWindow {
public:
    // Throws std::runtime_error naming SDL's error when no window can be opened, and saying
    // to use --headless or start X when there is no display at all (SDL would otherwise fall
    // back to an off-screen driver and run unseen).
    SdlWindow(const std::string& title, int width, int height, ImGuiContext& context);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    SDL_Renderer& Renderer() const { return *renderer_; }
    // Hands the pending events to ImGui; false once the window was asked to close (its close
    // button, Esc or Ctrl+Q).
    bool PumpEvents();
    // ImGui's per-frame input from the window (size, mouse).
    void NewFrame();
    // Sets the window's size, within the display's usable area; a no-op at that size already.
    void Resize(int width, int height);

private:
    ImGuiContext& context_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool backendReady_ = false;
};

}  // namespace xpromo::host
