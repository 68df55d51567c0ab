// The SDL2 display: the screen 1:1 in a host window; the host's mouse and keyboard become raw input with Mac
// virtual key codes and modifiers; focus changes become suspend and resume; the beep plays on the audio device.
// Only video and events are started with the window; audio is started at the first beep, and only when the host
// has somewhere to play it (a sound server of the session or a sound card): on a machine without sound the audio
// start-up would do nothing but fill the log with the sound library's complaints.
// Host input is collected from the run loop every few milliseconds (SDL offers no descriptor to wait on).
// The SDL library is loaded when the first SDL display opens, not at every program's start: with its sound, X11
// and Wayland libraries it is most of what the dynamic loader does for a program, which a headless world never uses.
#include "display_internal.h"

#include <toolbox/events.h>
#include <toolbox/host_libraries.h>
#include <toolbox/runloop.h>

#include <SDL2/SDL.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kInputPollSeconds = 0.008;

// The SDL functions the display uses, found in the library once it is loaded.
#define VELKORA_SDL_FUNCTIONS(F) \
    F(CloseAudioDevice) F(CreateCursor) F(CreateRenderer) F(CreateTexture) F(CreateWindow) F(DestroyRenderer) \
    F(DestroyTexture) F(DestroyWindow) F(FreeCursor) F(GetError) F(GetModState) F(Init) \
    F(InitSubSystem) F(OpenAudioDevice) F(PauseAudioDevice) F(PollEvent) F(QueueAudio) F(Quit) \
    F(RenderClear) F(RenderCopy) F(RenderPresent) F(SetCursor) F(ShowCursor) F(UpdateTexture)

struct SdlLibrary {
#define VELKORA_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
#define VELKORA_SDL_RESOLVE(name) library.Resolve("SDL_" #name, name);
    VELKORA_SDL_FUNCTIONS(VELKORA_SDL_POINTER)
    void Resolve(TbxHostLibrary& library) { VELKORA_SDL_FUNCTIONS(VELKORA_SDL_RESOLVE) }
#undef VELKORA_SDL_RESOLVE
#undef VELKORA_SDL_POINTER
};

const SdlLibrary* g_sdl = nullptr;

// Loads the SDL library and its functions once; false with the reason when it cannot be.
bool loadSdl(std::string* why) {
    g_sdl = TbxHostFunctions<SdlLibrary>("libSDL2-2.0.so.0", why);
    return g_sdl != nullptr;
}

UInt16 macModifiers(SDL_Keymod mods) {
    UInt16 result = 0;
    if (mods & KMOD_GUI) result |= cmdKey;
    if (mods & KMOD_SHIFT) result |= shiftKey;
    if (mods & KMOD_ALT) result |= optionKey;
    if (mods & KMOD_CTRL) result |= controlKey;
    if (mods & KMOD_CAPS) result |= alphaLock;
    return result;
}

bool isModifierUsage(UInt16 usage) { return usage >= 0xE0 && usage <= 0xE7; }

// A sound server of the session (PulseAudio or PipeWire) or an ALSA playback device.
bool hostHasSound() {
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        for (const char* socket : {"/pulse/native", "/pipewire-0"})
            if (::access((std::string(runtime) + socket).c_str(), F_OK) == 0) return true;
    }
    std::error_code ec;
    for (const auto& device : std::filesystem::directory_iterator("/dev/snd", ec))
        if (device.path().filename().string().rfind("pcm", 0) == 0) return true;
    return false;
}

class SdlBackend final : public TbxDisplayBackend {
public:
    SdlBackend() = default;
    ~SdlBackend() override {
        TbxRunLoopRemove(pollTimer_);
        if (!g_sdl) return;  // the library never loaded: nothing was made
        if (cursor_) g_sdl->FreeCursor(cursor_);
        if (audio_) g_sdl->CloseAudioDevice(audio_);
        if (texture_) g_sdl->DestroyTexture(texture_);
        if (renderer_) g_sdl->DestroyRenderer(renderer_);
        if (window_) g_sdl->DestroyWindow(window_);
        g_sdl->Quit();
    }

    bool Open(int width, int height, std::string* why) {
        if (!loadSdl(why)) return false;
        if (g_sdl->Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            if (why) *why = g_sdl->GetError();
            return false;
        }
        window_ = g_sdl->CreateWindow("Velkora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
        if (!window_) {
            if (why) *why = g_sdl->GetError();
            return false;
        }
        renderer_ = g_sdl->CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = g_sdl->CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            if (why) *why = g_sdl->GetError();
            return false;
        }
        texture_ = g_sdl->CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!texture_) {
            if (why) *why = g_sdl->GetError();
            return false;
        }
        width_ = width;
        height_ = height;
        pollTimer_ = TbxRunLoopAddTimer(0, kInputPollSeconds, [this] { Poll(); });
        return true;
    }

    const char* Name() const override { return "sdl"; }

    void Present(const UInt32* pixels, int width, int height, long rowPixels, const Rect& dirty) override {
        SDL_Rect area{dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top};
        if (area.w <= 0 || area.h <= 0) return;
        const UInt32* first = pixels + long(dirty.top) * rowPixels + dirty.left;
        g_sdl->UpdateTexture(texture_, &area, first, int(rowPixels * 4));
        Show();
    }

    void SetCursor(const TbxCursorImage* image) override {
        if (!image) return;
        Uint8 data[32], mask[32];
        for (int row = 0; row < 16; ++row) {
            data[row * 2] = Uint8(image->data[row] >> 8);
            data[row * 2 + 1] = Uint8(image->data[row]);
            mask[row * 2] = Uint8(image->mask[row] >> 8);
            mask[row * 2 + 1] = Uint8(image->mask[row]);
        }
        SDL_Cursor* cursor = g_sdl->CreateCursor(data, mask, 16, 16, image->hotSpot.h, image->hotSpot.v);
        if (!cursor) return;
        g_sdl->SetCursor(cursor);
        if (cursor_) g_sdl->FreeCursor(cursor_);
        cursor_ = cursor;
    }

    void ShowCursor(bool visible) override { g_sdl->ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

    // A short soft tone; silent when there is no audio device.
    void Beep() override {
        if (!audio_) {
            if (audioTried_) return;  // one attempt: a host without sound stays silent, and quiet
            audioTried_ = true;
            if (!hostHasSound() || g_sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) return;
            SDL_AudioSpec want{}, have{};
            want.freq = 44100;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = 1024;
            audio_ = g_sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (!audio_) return;
            rate_ = have.freq;
        }
        int count = rate_ * 15 / 100;
        std::vector<Sint16> samples(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            double envelope = 1.0 - double(i) / count;
            samples[size_t(i)] = Sint16(6000 * envelope * std::sin(2 * M_PI * 880.0 * i / rate_));
        }
        g_sdl->QueueAudio(audio_, samples.data(), Uint32(samples.size() * sizeof(Sint16)));
        g_sdl->PauseAudioDevice(audio_, 0);
    }

private:
    void Show() {
        g_sdl->RenderClear(renderer_);
        g_sdl->RenderCopy(renderer_, texture_, nullptr, nullptr);
        g_sdl->RenderPresent(renderer_);
    }

    void Poll() {
        SDL_Event e;
        while (g_sdl->PollEvent(&e)) Translate(e);
    }

    void Translate(const SDL_Event& e) {
        TbxInputEvent input;
        input.modifiers = macModifiers(g_sdl->GetModState());
        switch (e.type) {
        case SDL_QUIT:
            TbxDisplayRequestClose();
            return;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                input.kind = TbxInputKind::FocusIn;
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                input.kind = TbxInputKind::FocusOut;
            } else {
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) Show();
                return;
            }
            break;
        case SDL_MOUSEMOTION:
            input.kind = TbxInputKind::MouseMove;
            input.where = Point{short(e.motion.y), short(e.motion.x)};
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_MIDDLE) return;
            input.kind = e.type == SDL_MOUSEBUTTONDOWN ? TbxInputKind::MouseDown : TbxInputKind::MouseUp;
            input.where = Point{short(e.button.y), short(e.button.x)};
            if (e.button.button == SDL_BUTTON_RIGHT) input.modifiers |= controlKey;  // a secondary click
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            UInt16 usage = UInt16(e.key.keysym.scancode);
            TbxHostKeyEvent host{usage, e.type == SDL_KEYDOWN, e.key.repeat != 0, input.modifiers};
            if (TbxHostKeyHookConsumes(host)) return;
            UInt8 code = TbxKeyCodeForHIDUsage(usage);
            if (code == 0xFF) return;
            if (isModifierUsage(usage)) {
                input.kind = TbxInputKind::Modifiers;
                break;
            }
            input.kind = e.type == SDL_KEYUP ? TbxInputKind::KeyUp
                         : e.key.repeat     ? TbxInputKind::AutoKey
                                            : TbxInputKind::KeyDown;
            input.keyCode = code;
            input.charCode = TbxCharForKeyCode(code, input.modifiers);
            break;
        }
        default:
            return;
        }
        TbxQueueInput(input);
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Cursor* cursor_ = nullptr;
    SDL_AudioDeviceID audio_ = 0;
    bool audioTried_ = false;
    int rate_ = 44100;
    int width_ = 0, height_ = 0;
    TbxRunLoopItemID pollTimer_ = kTbxNoRunLoopItem;
};

}  // namespace

std::unique_ptr<TbxDisplayBackend> TbxMakeSdlBackend(int width, int height, std::string* why) {
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->Open(width, height, why)) return nullptr;
    return backend;
}
