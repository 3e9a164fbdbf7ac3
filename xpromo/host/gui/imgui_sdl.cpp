// Dear ImGui frames drawn with SDL2: the renderer, the off-screen canvas and the window.
#include "xpromo/host/gui/imgui_sdl.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace xpromo::host {

namespace {

// Call before any clean-up: SDL keeps one error per thread, and a later call may replace it.
std::runtime_error SdlError(const std::string& what) {
    // The text is copied into the exception here, so a later SDL call cannot change it. A null or
    // empty reason gets a fixed phrase, so the message never ends in a bare colon.
    const char* reason = SDL_GetError();
    return std::runtime_error(what + ": " + (reason && *reason ? reason : "SDL gave no reason"));
}

// Makes an ImGui context current for a scope.
class ContextScope {
public:
    // Scopes may nest: each one remembers the context it found and puts it back on exit.
    explicit ContextScope(ImGuiContext& context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(&context);
    }
    ~ContextScope() {
        // When no context was current before, the new one simply stays current.
        if (previous_)
            ImGui::SetCurrentContext(previous_);
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

constexpr SDL_Color kBackground = {24, 24, 28, 255};

// SDL falls back to its off-screen driver when no display answers, which would run the window
// unseen; only a driver asked for by name may be one without a display.
void RequireDisplay() {
    const char* driver = SDL_getenv("SDL_VIDEODRIVER");
    // A variable that is set but empty counts as unset, here and for both display variables below.
    const bool named = driver && *driver;
    const char* x = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if (!named && !(x && *x) && !(wayland && *wayland)) {
        throw std::runtime_error(
            "no display to open the console's window on (DISPLAY is not set): run it with "
            "--headless, or start an X server (for example under xvfb-run) and set DISPLAY");
    }
}

}  // namespace

// Uploads the atlas as a texture of this SDL renderer. SDL frees a renderer's textures along with
// it, so this object must be destroyed before the renderer it was given.
ImGuiSdlRenderer::ImGuiSdlRenderer(SDL_Renderer& renderer, ImGuiContext& context)
    : renderer_(renderer) {
    ContextScope scope(context);
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // SDL names this format by its packed 32-bit value; on a little-endian machine its bytes lie
    // in memory as R, G, B, A, the order ImGui hands out.
    font_ = SDL_CreateTexture(&renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width,
                              height);
    if (!font_)
        throw SdlError("Could not create the GUI font texture");
    SDL_UpdateTexture(font_, nullptr, pixels, width * 4);
    // Glyphs are stored as coverage in the alpha channel; without blending each letter would be
    // drawn as a filled box.
    SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
    // ImGui copies this id into the draw commands that use the atlas, and Draw compares against it
    // to pick font_.
    io.Fonts->SetTexID(static_cast<ImTextureID>(font_));
    atlas_ = io.Fonts;
}

ImGuiSdlRenderer::~ImGuiSdlRenderer() {
    SDL_DestroyTexture(font_);
}

void ImGuiSdlRenderer::Draw(ImDrawData& data) {
    SDL_SetRenderDrawColor(&renderer_, kBackground.r, kBackground.g, kBackground.b, kBackground.a);
    SDL_RenderSetClipRect(&renderer_, nullptr);
    SDL_RenderClear(&renderer_);
    const ImVec2 origin = data.DisplayPos;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Such an entry carries a function to run instead of triangles, so it is called and
            // the geometry path is skipped.
            if (cmd.UserCallback) {
                cmd.UserCallback(list, &cmd);
                continue;
            }
            // Clip rectangles come as left, top, right, bottom in ImGui's display space, while SDL
            // wants a position and a size. With the origin at 0,0, a clip of 10, 20, 110, 70
            // becomes x 10, y 20, width 100, height 50.
            const ImVec2 clipMin(cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y);
            const ImVec2 clipMax(cmd.ClipRect.z - origin.x, cmd.ClipRect.w - origin.y);
            if (clipMax.x <= clipMin.x || clipMax.y <= clipMin.y)
                continue;
            const SDL_Rect clip = {static_cast<int>(clipMin.x), static_cast<int>(clipMin.y),
                                   static_cast<int>(clipMax.x - clipMin.x),
                                   static_cast<int>(clipMax.y - clipMin.y)};
            SDL_RenderSetClipRect(&renderer_, &clip);
            // The command's indices count from its own first vertex, so the base pointer moves by
            // VtxOffset and the vertex count passed below shrinks by as much: 5000 vertices with
            // an offset of 3000 leave 2000.
            const ImDrawVert* first = vertices + cmd.VtxOffset;
            // A frame drawn before any renderer existed names no texture: the atlas too.
            SDL_Texture* texture = !cmd.TextureId || cmd.TextureId == atlas_->TexID
                                       ? font_
                                       : static_cast<SDL_Texture*>(cmd.TextureId);
            // ImGui interleaves position, texture coordinate and colour in one struct. SDL takes
            // them as separate arrays with a stride, so all three pointers go into the same
            // vertices at different offsets, each stepping by a whole ImDrawVert. The index size
            // is passed too, so either width of ImDrawIdx works.
            SDL_RenderGeometryRaw(
                &renderer_, texture,
                reinterpret_cast<const float*>(reinterpret_cast<const char*>(first) +
                                               offsetof(ImDrawVert, pos)),
                sizeof(ImDrawVert),
                reinterpret_cast<const SDL_Color*>(reinterpret_cast<const char*>(first) +
                                                   offsetof(ImDrawVert, col)),
                sizeof(ImDrawVert),
                reinterpret_cast<const float*>(reinterpret_cast<const char*>(first) +
                                               offsetof(ImDrawVert, uv)),
                sizeof(ImDrawVert), list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
        }
    }
    // The clip is renderer state and would otherwise keep the last command's rectangle for
    // whatever is drawn next.
    SDL_RenderSetClipRect(&renderer_, nullptr);
    SDL_RenderPresent(&renderer_);
}

Image ImGuiSdlRenderer::ReadPixels() const {
    int width = 0, height = 0;
    // Asks for the output size in pixels, which can differ from the window's size on a
    // high-density display.
    if (SDL_GetRendererOutputSize(&renderer_, &width, &height) != 0)
        throw SdlError("Could not read the window's size");
    Image image;
    image.width = width;
    image.height = height;
    // Four bytes a pixel in rows without padding, matching the pitch of width * 4 below: 1080 by
    // 1920 takes 8,294,400 bytes. The casts come first so that the product is not computed in int.
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    if (SDL_RenderReadPixels(&renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, image.rgba.data(),
                             width * 4) != 0) {
        throw SdlError("Could not read the window's pixels");
    }
    return image;
}

SdlCanvas::SdlCanvas(int width, int height) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!surface_)
        throw SdlError("Could not create an off-screen surface");
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_) {
        // The destructor does not run when a constructor throws, so the surface is freed by hand,
        // after the error has been captured.
        const std::runtime_error error = SdlError("Could not create an off-screen renderer");
        SDL_FreeSurface(surface_);
        throw error;
    }
}

SdlCanvas::~SdlCanvas() {
    // The software renderer draws into the surface without owning it, so it goes first.
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
}

SdlWindow::SdlWindow(const std::string& title, int width, int height, ImGuiContext& context)
    : context_(context) {
    // Checked before SDL_Init, while there is nothing to undo.
    RequireDisplay();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw SdlError("Could not start SDL's video (is there a display?)");
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // A display variable can be set with no server behind it, which passes RequireDisplay and
    // shows only now. With DISPLAY=:99 and nothing listening, SDL may pick "offscreen" and this
    // throws; with SDL_VIDEODRIVER=dummy the names match and the window goes ahead.
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
        SDL_Quit();
        throw std::runtime_error(std::string("no display answered (SDL chose its ") + driver +
                                 " driver): run the console with --headless, or start an X "
                                 "server and set DISPLAY");
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_SHOWN);
    if (!window_) {
        const std::runtime_error error = SdlError("Could not open a window");
        SDL_Quit();
        throw error;
    }
    // Index -1 with no flags takes whatever driver SDL prefers; the software renderer is tried
    // only if that fails.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        const std::runtime_error error = SdlError("Could not create a renderer for the window");
        SDL_DestroyWindow(window_);
        SDL_Quit();
        throw error;
    }
    // The SDL2 backend keeps its state in the current ImGui context, so this window's context must
    // be current while it starts.
    ContextScope scope(context_);
    backendReady_ = ImGui_ImplSDL2_InitForSDLRenderer(window_);
}

SdlWindow::~SdlWindow() {
    // The backend is shut down while its window still exists and with its own context current, so
    // that context must outlive this object. Then come the renderer, the window and SDL itself,
    // each before what it depends on.
    if (backendReady_) {
        ContextScope scope(context_);
        ImGui_ImplSDL2_Shutdown();
    }
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
}

// Drains the whole queue even after a close request, and ImGui sees each event first, Esc
// included. The result covers this call's events only: a later call can return true again, so the
// caller must act on the first false.
bool SdlWindow::PumpEvents() {
    ContextScope scope(context_);
    bool open = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
            open = false;
        // Esc and Ctrl+Q quit, as a tester expects of a tool's window.
        if (event.type == SDL_KEYDOWN &&
            (event.key.keysym.sym == SDLK_ESCAPE ||
             (event.key.keysym.sym == SDLK_q && (event.key.keysym.mod & KMOD_CTRL) != 0)))
            open = false;
    }
    return open;
}

void SdlWindow::Resize(int width, int height) {
    // Starts as the requested size, so the request stands when the window's display is unknown.
    // Otherwise each side is limited by itself: 1400 by 2000 on a usable area of 1920 by 1040
    // becomes 1400 by 1040.
    SDL_Rect usable{0, 0, width, height};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0)
        SDL_GetDisplayUsableBounds(display, &usable);
    width = std::min(width, usable.w);
    height = std::min(height, usable.h);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w != width || h != height)
        SDL_SetWindowSize(window_, width, height);
}

// Unlike PumpEvents, this does not switch contexts: the window's context must already be current,
// and the call belongs before ImGui::NewFrame, which uses the size and time set here.
void SdlWindow::NewFrame() {
    if (backendReady_)
        ImGui_ImplSDL2_NewFrame();
}

}  // namespace xpromo::host
