/*
 * Tests the audio renderer's queue bound, resampling and render-thread lifecycle through a
 * scripted fake back end. It then tests WindowsAudioRenderer against a missing device and against
 * ALSA's file plugin. FakeAudioRenderer pops scripted results for opening the device and for each
 * render step. Otherwise it takes the next queued block and appends its samples to played, so
 * tests can watch both the drop rule and device reopening. Fakes built with false run no render
 * thread, and the test calls takeNextBlock by hand; the others poll with waitFor while the thread
 * runs.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "stream/media/AudioRenderer.h"
#include "stream/media/WindowsAudioRenderer.h"

#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

// A device back end with scripted results that records what it is fed.
class FakeAudioRenderer : public AudioRenderer {
public:
    // Each deque scripts successive calls in order. Once a deque is empty, initDevice reports
    // success and renderStep plays normally.
    explicit FakeAudioRenderer(bool startThread = true, std::deque<bool> initResults = {},
                               std::deque<int> stepResults = {})
        : initResults_(std::move(initResults)), stepResults_(std::move(stepResults)) {
        if (startThread) start();
    }
    // stop runs here, before the members are destroyed, because the render thread calls initDevice
    // and renderStep, which use the deques and the mutex.
    ~FakeAudioRenderer() override { stop(); }

    bool initDevice() override {
        ++inits;
        bool ok = true;
        {
            std::lock_guard<std::mutex> g(m_);
            if (!initResults_.empty()) {
                ok = initResults_.front();
                initResults_.pop_front();
            }
        }
        return ok;
    }
    void shutdownDevice() override { ++shutdowns; }
    int renderStep() override {
        {
            std::lock_guard<std::mutex> g(m_);
            if (!stepResults_.empty()) {
                const int r = stepResults_.front();
                stepResults_.pop_front();
                // A scripted 0 reports a failed step without touching the queue; the tests expect
                // the device to be shut down and opened again after it.
                if (r == 0) return 0;
            }
        }
        // Having nothing to play still counts as a successful step.
        if (takeNextBlock() == 0) return 1;
        std::lock_guard<std::mutex> g(m_);
        // The samples are copied before consumeOutput moves past them. played is guarded by m_
        // because the test thread reads its size.
        played.insert(played.end(), outputData(), outputData() + outputSamples());
        consumeOutput(outputSamples());
        return 1;
    }

    using AudioRenderer::createResampler;
    using AudioRenderer::takeNextBlock;
    std::vector<std::int16_t> output() const { return {outputData(), outputData() + outputSamples()}; }
    void drain() { consumeOutput(outputSamples()); }
    std::size_t playedSamples() {
        std::lock_guard<std::mutex> g(m_);
        return played.size();
    }

    // Atomic because the render thread increments them while the test thread reads them.
    std::atomic<int> inits{0}, shutdowns{0};
    std::vector<std::int16_t> played;

private:
    std::mutex m_;
    std::deque<bool> initResults_;
    std::deque<int> stepResults_;
};

// Frames are stereo, so a block holds frames * 2 samples, all equal to value; one frame gives
// {value, value}.
void pushBlock(IAudioRenderImplementation& r, std::int16_t value, int frames = 1) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2, value);
    r.onPcm(pcm.data(), frames);
}

template <typename F>
bool waitFor(F condition, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(AudioRenderer, DropRuleBoundsTheQueue) {
    FakeAudioRenderer r(false);
    // Nine queued blocks are kept whole: the first take plays block 1 and leaves eight.
    for (std::int16_t v = 1; v <= 9; ++v) pushBlock(r, v);
    ASSERT_EQ(r.takeNextBlock(), 1);
    EXPECT_EQ(r.output(), (std::vector<std::int16_t>{1, 1}));
    EXPECT_EQ(r.queuedBlocks(), 8u);
    // While the previous output is unconsumed, takeNextBlock leaves the queue alone until drain.
    EXPECT_EQ(r.takeNextBlock(), 2);  // output not yet played: nothing taken
    r.drain();

    FakeAudioRenderer r2(false);
    // With ten queued, the first take discards blocks 1 to 5, plays 6 and leaves 7 to 10.
    for (std::int16_t v = 1; v <= 10; ++v) pushBlock(r2, v);
    ASSERT_EQ(r2.takeNextBlock(), 1);
    EXPECT_EQ(r2.output(), (std::vector<std::int16_t>{6, 6}));  // five discarded, the sixth played
    EXPECT_EQ(r2.queuedBlocks(), 4u);
    r2.drain();
    ASSERT_EQ(r2.takeNextBlock(), 1);
    EXPECT_EQ(r2.output(), (std::vector<std::int16_t>{7, 7}));

    EXPECT_EQ(r2.statistics.totalsSnapshot().received, 10);
    // One report of five lost packets adds one to lost, not five.
    r2.onPacketsLost(5);
    EXPECT_EQ(r2.statistics.totalsSnapshot().lost, 1);
}

TEST(AudioResampler, Resamples48kTo44k1) {
    FakeAudioRenderer same(false);
    // The device already runs at the 48 kHz input rate, so the resampler stays inactive.
    same.createResampler(48000);
    EXPECT_FALSE(same.resampler().active());

    FakeAudioRenderer r(false);
    r.createResampler(44100);
    ASSERT_TRUE(r.resampler().active());
    EXPECT_EQ(r.resampler().inputRate(), 48000);
    EXPECT_EQ(r.resampler().outputRate(), 44100);
    EXPECT_EQ(r.resampler().channels(), 2);

    // One block is 960 stereo frames, 20 ms at 48 kHz. Once the filter has filled, each block
    // gives 960 * 44100 / 48000 = 882 frames.
    std::vector<std::int16_t> pcm(960 * 2);
    std::size_t total = 0, last = 0;
    for (int b = 0; b < 50; ++b) {
        // A 1 kHz sine of amplitude 10000, identical in both channels, continuous across blocks
        // because its phase uses b * 960 + i.
        for (int i = 0; i < 960; ++i)
            pcm[static_cast<std::size_t>(2 * i)] = pcm[static_cast<std::size_t>(2 * i + 1)] =
                static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 1000 * (b * 960 + i) / 48000.0));
        r.onPcm(pcm.data(), 960);
        ASSERT_EQ(r.takeNextBlock(), 1);
        last = r.output().size() / 2;
        total += last;
        r.drain();
    }
    EXPECT_NEAR(static_cast<double>(last), 882.0, 1.0);
    EXPECT_NEAR(static_cast<double>(total), 50 * 882.0, 100.0);  // the filter's delay at the start
}

TEST(AudioRenderer, ReopensAfterAFailedStepAndStops) {
    // Step script {0}: the first render step fails, forcing one close and reopen before anything
    // plays.
    FakeAudioRenderer r(true, {}, {0});
    pushBlock(r, 3, 100);
    // 100 stereo frames are 200 samples.
    ASSERT_TRUE(waitFor([&] { return r.playedSamples() == 200; }));
    EXPECT_TRUE(r.initialised.load());
    bool named = false;
    // Linux exposes each thread's name in /proc/self/task/<tid>/comm; the render thread must
    // appear as Audio Render.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named = named || name == "Audio Render";
    }
    EXPECT_TRUE(named);
    r.stop();
    // Two opens, at start and on the reopen, and two shutdowns, after the failed step and at stop.
    EXPECT_EQ(r.inits.load(), 2);
    EXPECT_EQ(r.shutdowns.load(), 2);
    EXPECT_FALSE(r.initialised.load());
    EXPECT_FALSE(r.renderThreadRunning());
    pushBlock(r, 4);  // after stop: dropped
    EXPECT_EQ(r.queuedBlocks(), 0u);
}

TEST(AudioRenderer, GivesUpWhenTheDeviceCannotBeOpened) {
    // First opening fails.
    FakeAudioRenderer r(true, {false});
    // A failed first open ends the render thread on its own, and blocks pushed afterwards are
    // rejected.
    ASSERT_TRUE(waitFor([&] { return !r.renderThreadRunning(); }));
    pushBlock(r, 1);
    EXPECT_EQ(r.queuedBlocks(), 0u);
    const auto t0 = std::chrono::steady_clock::now();
    r.stop();
    // stop must return promptly when the thread has already quit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(r.inits.load(), 1);

    // A re-opening after a failed step fails.
    FakeAudioRenderer r2(true, {true, false}, {0});
    ASSERT_TRUE(waitFor([&] { return !r2.renderThreadRunning(); }));
    EXPECT_EQ(r2.inits.load(), 2);
    EXPECT_EQ(r2.shutdowns.load(), 2);
}

TEST(WindowsAudioRenderer, NoDeviceStaysSilentAndSaysSo) {
    const std::string out = testsupport::captureStdout([] {
        WindowsAudioRenderer r(AudioDeviceOptions{"nonexistent-device", 0, 2, 10});
        ASSERT_TRUE(waitFor([&] { return !r.renderThreadRunning(); }));
        EXPECT_FALSE(r.initialised.load());
        pushBlock(r, 1, 960);
        EXPECT_EQ(r.queuedBlocks(), 0u);
        r.stop();
    });
    // One warning says what it means; ALSA's own messages are its details.
    const std::string warning = "]: no sound: the audio device \"nonexistent-device\" does not open: ";
    const std::size_t at = out.find(warning);
    ASSERT_NE(at, std::string::npos) << out;
    // The warning must begin its line with the [W][ tag. The last [W][ before the match must sit
    // just after the preceding newline, or at 0 when there is none.
    EXPECT_EQ(out.rfind("[W][", at), out.rfind('\n', at) + 1) << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // ALSA's own error text may appear, but only at debug level.
        if (line.find(" ALSA, ") != std::string::npos) {
            EXPECT_EQ(line.rfind("[D][", 0), 0u) << line;
        }
    }
}

TEST(WindowsAudioRenderer, PlaysIntoAlsaFilePlugin) {
    struct Case {
        unsigned rate, channels;
    } cases[] = {{0, 2}, {48000, 6}, {48000, 1}, {44100, 2}};
    for (const Case& c : cases) {
        const testsupport::TempDir dir;
        const std::string path = dir.file("alsa-out.raw");
        const int blocks = 20;
        std::vector<std::int16_t> input;
        {
            WindowsAudioRenderer r(AudioDeviceOptions{"file:FILE=" + path + ",FORMAT=raw", c.rate, c.channels, 10});
            ASSERT_TRUE(waitFor([&] { return r.initialised.load(); })) << c.channels;
            EXPECT_EQ(r.deviceChannels(), static_cast<int>(c.channels));
            EXPECT_EQ(r.deviceRate(), c.rate ? c.rate : 48000u);
            std::vector<std::int16_t> pcm(960 * 2);
            for (int b = 0; b < blocks; ++b) {
                for (int i = 0; i < 960; ++i) {
                    // Left holds 0x1234 + block and right holds 0x5678 - frame, so the output
                    // order can be checked sample by sample.
                    pcm[static_cast<std::size_t>(2 * i)] = static_cast<std::int16_t>(0x1234 + b);
                    pcm[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::int16_t>(0x5678 - i);
                }
                input.insert(input.end(), pcm.begin(), pcm.end());
                r.onPcm(pcm.data(), 960);
                // Blocks go one at a time, so the queue bound never drops any.
                ASSERT_TRUE(waitFor([&] { return r.queuedBlocks() == 0; }));
            }
            // Wait until the last block has gone out.
            const std::uint64_t wanted = c.rate == 44100 ? blocks * 882u - 100u : blocks * 960u;
            // With resampling, each block yields about 882 frames, less the filter delay, hence
            // the 100-frame slack. Otherwise every input frame must be written.
            EXPECT_TRUE(waitFor([&] { return r.framesWritten() >= wanted; })) << r.framesWritten();
        }
        // The file is read only after the renderer's scope has ended.
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::int16_t> out(raw.size() / 2);
        std::memcpy(out.data(), raw.data(), out.size() * 2);

        if (c.rate == 44100) {
            // Only the frame count is checked at 44100, since resampled samples differ from the
            // input.
            EXPECT_NEAR(static_cast<double>(out.size() / 2), blocks * 882.0, 200.0);
            continue;
        }
        // Each stereo input frame becomes one output frame of c.channels samples.
        ASSERT_EQ(out.size(), input.size() / 2 * c.channels) << "channels " << c.channels;
        for (std::size_t f = 0; f < input.size() / 2; ++f) {
            const std::int16_t l = input[2 * f], rr = input[2 * f + 1];
            if (c.channels == 1) {
                ASSERT_EQ(out[f], l) << f;
            } else {
                ASSERT_EQ(out[f * c.channels], l) << f;
                ASSERT_EQ(out[f * c.channels + 1], rr) << f;
                // Channels beyond the first two must be silent.
                for (unsigned k = 2; k < c.channels; ++k) ASSERT_EQ(out[f * c.channels + k], 0) << f;
            }
        }
    }
}
