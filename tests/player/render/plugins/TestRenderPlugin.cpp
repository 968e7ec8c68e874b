// Render plug-ins for the tests, built from this file in three forms:
//   counting: both entry points; an implementation that counts what it is handed, turns
//             every unit into one picture (announced as a real plug-in does) and draws
//             nothing;
//   failing:  initModule answers false;
//   noinit:   initModule is not exported.
// Every form exports "testRenderPluginState" with its own record.

#include <condition_variable>
#include <chrono>
#include <mutex>
#include <thread>

#include "TestRenderPlugin.h"
#include "stream/session/IRenderImplementation.h"

namespace {

// One record per loaded library, made on first use; the export, the factory and every
// implementation share it.
TestRenderPluginState& state() {
    static TestRenderPluginState s;
    return s;
}

long long steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class CountingRenderImplementation : public IRenderImplementation {
public:
    // Masking with 63 keeps the index inside decodeDelayUs[64]; e.g. flags 65 read the delay at 1.
    explicit CountingRenderImplementation(int flags) : flags_(flags & 63) { ++state().liveImplementations; }
    ~CountingRenderImplementation() override {
        if (state().decodesRunning > 0)
            ++state().deletedWhileDecoding;
        --state().liveImplementations;
    }

    int getFlags() override { return kRenderWholeFrames; }
    bool isSynchronous() override { return false; }
    bool needsKeyFrame() override { return false; }
    void setParameterSets(const std::uint8_t*, int, const std::uint8_t*, int) override {}
    void detach(int) override {}
    void onPacketsLost(int) override {}
    void decodeFrame(const std::uint8_t*, int size, int flags) override {
        // decodesRunning brackets the whole call, so a release or delete that lands during it is
        // counted as a fault.
        ++state().decodesRunning;
        if (released_)
            ++state().decodesAfterRelease;
        ++state().decodeCalls;
        state().decodedBytes += size;
        state().lastFrameFlags = flags;
        if (flags == 48)
            ++state().parameterSetFrames;
        // The delay is looked up by the family the implementation was made for, not by the frame's
        // flags.
        if (const int delay = state().decodeDelayUs[flags_])
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        {
            // pending_ is raised under lock_ and ready_ signalled, so a collect waiting on another
            // thread wakes up with the count.
            std::lock_guard<std::mutex> lock(lock_);
            ++pending_;
            ready_.notify_one();
        }
        pictureReady();
        // Written after the sleep and the announcement, so together with initializedAtNs it spans
        // the decoding as the plug-in saw it.
        state().lastDecodeEndNs = steadyNs();
        --state().decodesRunning;
    }
    bool initialize() override {
        state().initializedAtNs = steadyNs();
        return !state().failInitialize;
    }
    // released_ lets later decodeFrame calls count as decodes after release; the counter check
    // first catches a decode still running.
    void release() override {
        if (state().decodesRunning > 0)
            ++state().releasedWhileDecoding;
        released_ = true;
        ++state().releaseCalls;
        // Long enough for a feed still running to hand over another frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    int collect(double waitMs) override {
        std::unique_lock<std::mutex> lock(lock_);
        // Waits up to waitMs for a picture, then takes and clears the count; 0 on timeout.
        ready_.wait_for(lock, std::chrono::duration<double, std::milli>(waitMs), [this] { return pending_ > 0; });
        const int n = pending_;
        pending_ = 0;
        return n;
    }
    void renderPicture(double, int, int) override {
        ++state().renderCalls;
        // While holdRender stays set the draw polls every millisecond, standing for a slow draw
        // until the test clears it.
        if (!state().holdRender) return;
        ++state().rendersHeld;
        while (state().holdRender) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    const int flags_;
    std::atomic<bool> released_{false};
    std::mutex lock_;
    std::condition_variable ready_;
    int pending_ = 0;
};

}  // namespace

extern "C" TestRenderPluginState* testRenderPluginState() {
    return &state();
}

extern "C" IRenderImplementation* createRenderImplementation(std::int32_t flags) {
    ++state().createCalls;
    state().lastCreateFlags = flags;
    // createCalls counts even refused requests; -1 accepts any family, otherwise a request must
    // share a bit with acceptedFlags, and refuseCreate refuses regardless.
    if (state().refuseCreate || (state().acceptedFlags != -1 && !(flags & state().acceptedFlags)))
        return nullptr;
    return new CountingRenderImplementation(flags);
}

#ifndef TEST_PLUGIN_NO_INIT
// Exported unless TEST_PLUGIN_NO_INIT is defined, and answers false when TEST_PLUGIN_INIT_FAILS
// is.
extern "C" bool initModule() {
    ++state().initModuleCalls;
#ifdef TEST_PLUGIN_INIT_FAILS
    return false;
#else
    return true;
#endif
}
#endif
