#!/usr/bin/python3
"""The player and ffplay side by side on one stream under one Xvfb, and the player at rest.

Usage: compare_ffplay.py BUILD_DIR [--seconds 20] [--runs 2] [--fps 30,60] [--bitrate 8000]
                         [--tcp] [--shots DIR] [--pattern ball] [--rest-seconds 10] [--no-rest]
                         [--no-latency]

Starts one Xvfb (3840x1080: the player's window opens centred, ffplay's at the left,
side by side without overlapping) and, for each frame rate and run, GStreamer's RTSP server
(tests/rtspclient/gst_rtsp_server.py: 1920x1080, x264 ultrafast zerolatency, Opus audio, its
videotestsrc --pattern, a moving ball by default), the stand-in streamer announcing that
stream, and then side by side, each in a 1280x720 window, on the same shared stream:
    the player in direct mode:  NimbrostaClient --ip 127.0.0.1 --port P --token T
    ffplay -an -x 1280 -y 720 rtsp://...
With --tcp both take the stream interleaved on the RTSP connection (the player's
"VideoOverTcp" setting, ffplay's -rtsp_transport tcp) instead of over UDP.
After a warm-up (the player's mouse-mode help is closed with its OK, as a user does) both
are measured over the same --seconds: CPU seconds from /proc (user + system, the player's
threads also one by one) and draws per second. The player counts its draws itself
(NIMBROSTA_DRAW_STATS=1: a "draw stats" log line about once a second, which also counts the
new pictures its render plug-in handed over); ffplay's are counted
by a small preload library around SDL_RenderPresent, built here with cc. Prints each run,
then per frame rate the median CPU ratio (player / ffplay), the ratio of CPU per draw, and
both draw rates. With --shots DIR, each run's two windows are also captured once the run is
measured (DIR/<fps>fps-<transport>-<n>-player.png and -ffplay.png, and -both.png: the
screen with both side by side), to look at the pictures.

Then, unless --no-latency, glass to glass on a 1280x720 30 fps stream of the server's clock
pattern (each picture shows the wall-clock time it was made, see latency()): the age of the
pictures each player shows, read from the X server about 20 times a second for --seconds.

Then, unless --no-rest, the player's draws per second and CPU at rest: on the
machine-selection screen (--access_token against the stand-in web service) and on the
launcher's sign-in screen (--launcher), each for --rest-seconds after a warm-up.

The player runs from a scratch program folder (a copy of the executable, the build's lib
files linked, a config.ini of its own that marks the decoder benchmark and the tour as
done), with per-user folders and ALSA's default device (the null device) of its own, so
nothing of the build's or the user's settings changes.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import ssl

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
TICKS = os.sysconf("SC_CLK_TCK")

PRESENT_COUNTER = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
static unsigned long long presents;
static double lastPrinted;
void SDL_RenderPresent(void* renderer) {
    static void (*real)(void*);
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    ++presents;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    double now = t.tv_sec + t.tv_nsec / 1e9;
    if (now - lastPrinted >= 0.5) {
        fprintf(stderr, "\npresent-count %llu %.6f\n", presents, now);
        lastPrinted = now;
    }
}
"""


CLOCK_READER = r"""
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
/* clock-reader SAMPLES INTERVAL_MS X1 Y1 [X2 Y2 ...]: reads, SAMPLES times, the row of
   1280 pixels at each (X, Y) of the root window and prints a line: the wall-clock time of
   each read (ms, modulo 2^30) and the clock the row shows (-1 when it shows none). */
static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}
static long decode(XImage* row) {
    long value = 0;
    for (int i = 0; i < 32; ++i) {
        unsigned long p = XGetPixel(row, 40 * i + 20, 0);
        int level = ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) / 3;
        if (level > 70 && level < 185) return -1;
        int bit = level >= 185;
        if ((i == 0 && !bit) || (i == 31 && bit)) return -1;
        if (i > 0 && i < 31) value = value << 1 | bit;
    }
    return value;
}
int main(int argc, char** argv) {
    Display* d = XOpenDisplay(NULL);
    if (!d || argc < 5) return 1;
    int samples = atoi(argv[1]), interval = atoi(argv[2]);
    Window root = DefaultRootWindow(d);
    for (int s = 0; s < samples; ++s) {
        for (int a = 3; a + 1 < argc; a += 2) {
            double before = nowMs();
            XImage* row = XGetImage(d, root, atoi(argv[a]), atoi(argv[a + 1]), 1280, 1, AllPlanes, ZPixmap);
            double at = (before + nowMs()) / 2;
            printf("%.1f %ld ", (double)((long long)at % (1LL << 30)) + (at - (long long)at),
                   row ? decode(row) : -1L);
            if (row) XDestroyImage(row);
        }
        printf("\n");
        fflush(stdout);
        usleep(interval * 1000);
    }
    return 0;
}
"""


def log(text):
    print(text, flush=True)


class Lines:
    """Reads a process's output on a thread; keeps (monotonic time, line) pairs."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self.lock:
                self.lines.append((time.monotonic(), line))

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def wait_for(self, pattern, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for _, line in self.snapshot():
                m = re.search(pattern, line)
                if m:
                    return m
            time.sleep(0.1)
        return None


def thread_cpu(pid):
    """CPU seconds (user + system) of each thread of pid by name, and the total."""
    threads = {}
    total = 0.0
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return {}, 0.0
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        seconds = (int(fields[11]) + int(fields[12])) / TICKS
        threads[name] = threads.get(name, 0.0) + seconds
        total += seconds
    return threads, total


def process_cpu(pid):
    """CPU seconds of pid with its ended threads (the process's own counters)."""
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def draw_count_player(lines, at):
    """The player's frames drawn in all, as its last draw-stats line before `at` said."""
    best = None
    for t, line in lines.snapshot():
        if t > at:
            break
        m = re.search(r'draw stats "[^"]*": \d+ frames in [\d.e+-]+ s, (\d+) in all', line)
        if m:
            best = (t, int(m.group(1)))
    return best


def picture_rate_player(lines, start, end):
    """New pictures a second that the player's render plug-in handed over, from the draw-stats
    lines between start and end (nan for a build whose lines do not count them)."""
    pictures, seconds = 0, 0.0
    for t, line in lines.snapshot():
        m = re.search(r'draw stats "[^"]*": \d+ frames in ([\d.e+-]+) s, \d+ in all, (\d+) new pictures', line)
        if m and start < t <= end:
            seconds += float(m.group(1))
            pictures += int(m.group(2))
    return pictures / seconds if seconds > 0 else float("nan")


def draw_count_ffplay(lines, at):
    best = None
    for _, line in lines.snapshot():
        m = re.search(r"present-count (\d+) ([\d.]+)", line)
        if m and float(m.group(2)) <= at:
            best = (float(m.group(2)), int(m.group(1)))
    return best


def rate(first, last):
    if not first or not last or last[0] <= first[0]:
        return float("nan")
    return (last[1] - first[1]) / (last[0] - first[0])


class Setup:
    """Xvfb, the scratch program folder and the helpers, for the whole run."""

    def __init__(self, build, tcp=False):
        self.build = os.path.abspath(build)
        self.tcp = tcp
        self.tmp = tempfile.mkdtemp(prefix="compare-ffplay-")
        self.procs = []
        # One X server for everything.
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "3840x1080x24",
                                      "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        display = os.read(read_fd, 64).decode().strip()
        os.close(read_fd)
        self.env = dict(os.environ)
        self.env["DISPLAY"] = ":" + display
        home = os.path.join(self.tmp, "home")
        for sub in ("data", "state", "config", "cache"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write('pcm.!default { type plug slave.pcm "null" }\n')
        self.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_STATE_HOME=os.path.join(home, "state"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"), NIMBROSTA_DRAW_STATS="1")
        self.client = self._install()
        self.preload = os.path.join(self.tmp, "present-counter.so")
        source = os.path.join(self.tmp, "present-counter.c")
        with open(source, "w") as f:
            f.write(PRESENT_COUNTER)
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", self.preload, source, "-ldl"], check=True)
        self.clock_reader = os.path.join(self.tmp, "clock-reader")
        source = os.path.join(self.tmp, "clock-reader.c")
        with open(source, "w") as f:
            f.write(CLOCK_READER)
        subprocess.run(["cc", "-O2", "-o", self.clock_reader, source, "-lX11"], check=True)

    def _renderer_name(self):
        out = subprocess.run(["glxinfo", "-B"], env=self.env, capture_output=True, text=True).stdout
        m = re.search(r"OpenGL renderer string: (.*)", out)
        return m.group(1).strip() if m else ""

    def _install(self):
        bin_dir = os.path.join(self.tmp, "bin")
        lib = os.path.join(bin_dir, "lib")
        os.makedirs(lib)
        client = os.path.join(bin_dir, "NimbrostaClient")
        shutil.copy2(os.path.join(self.build, "bin/NimbrostaClient"), client)
        build_lib = os.path.join(self.build, "bin/lib")
        for name in os.listdir(build_lib):
            if name != "config.ini":
                os.symlink(os.path.join(build_lib, name), os.path.join(lib, name))
        with open(os.path.join(root, "player/include/player/BenchmarkStorage.h")) as f:
            version = re.search(r'kVersionTag = "([^"]+)"', f.read()).group(1)
        with open(os.path.join(lib, "config.ini"), "w") as f:
            f.write("[System]\nConfigVersion=Tz4pLw8vRb\n"
                    "[Benchmark]\nNeedToRun=0\nVersion=%s\nRenderName=%s\nSOFTWARE=100\nBest=SOFTWARE\n"
                    "[Decoder]\nChoice=SOFTWARE\nFPS=60\nResolution=FULLHD\nScore=100\n"
                    "[Tutorial]\nMenuFinished=1\nSelectOsFinished=1\n" % (version, self._renderer_name()))
            if self.tcp:
                f.write("[General]\nVideoOverTcp=1\n")
        return client

    def start(self, args, **kwargs):
        p = subprocess.Popen(args, env=kwargs.pop("env", self.env), **kwargs)
        self.procs.append(p)
        return p

    def stop(self, p):
        if p.poll() is None:
            p.send_signal(signal.SIGKILL)
        p.wait()

    def close(self):
        for p in self.procs:
            self.stop(p)
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def find_window(setup, title, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        out = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(title)], env=setup.env,
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.2)
    return None


def capture(setup, args):
    """Runs ImageMagick's import with args; its output, or b"" when it does not end (given a
    window that is gone, import waits for a click to choose one)."""
    try:
        return subprocess.run(["import"] + args, env=setup.env, capture_output=True, timeout=20).stdout
    except subprocess.TimeoutExpired:
        return b""


def window_pixels(setup, window):
    """(width, height, RGB bytes) of the window as the X server shows it; (0, 0, b"") when
    it cannot be read."""
    ppm = capture(setup, ["-window", window, "-depth", "8", "ppm:-"])
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    if not m:
        return 0, 0, b""
    w, h = int(m.group(1)), int(m.group(2))
    rgb = ppm[m.end():]
    return (w, h, rgb) if len(rgb) >= w * h * 3 else (0, 0, b"")


def dialog_button(setup, window):
    """The centre of the dialog buttons' cyan in the window, or None."""
    w, h, rgb = window_pixels(setup, window)
    xs, ys = [], []
    for y in range(0, h, 2):
        row = rgb[y * w * 3:(y + 1) * w * 3]
        for x in range(0, w, 2):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if abs(r - 21) < 12 and abs(g - 178) < 16 and abs(b - 204) < 16:
                xs.append(x)
                ys.append(y)
    return (sum(xs) // len(xs), sum(ys) // len(ys)) if len(xs) > 100 else None


def close_mouse_mode_help(setup, window, timeout=30):
    """Clicks the OK of the player's mouse-mode help (its buttons' cyan), as a user does,
    until the dialog (and the dimming behind it) is gone."""
    end = time.monotonic() + timeout
    clicked = False
    while time.monotonic() < end:
        button = dialog_button(setup, window)
        if button is None:
            if clicked:
                return True
        else:
            x, y = button
            subprocess.run(["xdotool", "mousemove", "--window", window, str(x - 3), str(y - 3), "mousemove",
                            "--window", window, str(x), str(y), "click", "1"], env=setup.env)
            clicked = True
        time.sleep(0.5)
    return False


def side_by_side(setup, a, fps, clock=False):
    """CPU and draws of both over one stream; with clock, the age of the pictures each shows
    instead (see latency)."""
    # The clock stream has one slice per picture: FFmpeg's RTSP path shows this nearly still
    # picture corrupted when x264 cuts it into slices (its file path decodes the same bytes
    # clean); the player shows both right.
    size = ["--width", "1280", "--height", "720", "--pattern", "clock", "--key-int", str(fps), "--threads", "1"] \
        if clock else \
        ["--width", "1920", "--height", "1080", "--pattern", a.pattern]
    server = setup.start(["/usr/bin/python3", os.path.join(root, "tests/rtspclient/gst_rtsp_server.py")] + size +
                         ["--fps", str(fps), "--bitrate", str(a.bitrate)], stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    port = re.search(r":(\d+)/", url).group(1)
    streamer = setup.start([os.path.join(setup.build, "bin/nimbrosta-stub-streamer"), "--url", ":%s/test" % port],
                           stdout=subprocess.PIPE)
    streamer_lines = Lines(streamer.stdout)
    m = streamer_lines.wait_for(r"listening on 127\.0\.0\.1:(\d+)", 15)
    player = setup.start(["stdbuf", "-oL", setup.client, "--ip", "127.0.0.1", "--port", m.group(1), "--token",
                          "bench-token"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    player_lines = Lines(player.stdout)
    env = dict(setup.env, LD_PRELOAD=setup.preload)
    transport = ["-rtsp_transport", "tcp"] if a.tcp else []
    ffplay = setup.start(["ffplay", "-hide_banner", "-loglevel", "error", "-an", "-x", "1280", "-y", "720",
                          "-left", "0", "-top", "0", "-window_title", "ffplay-bench"] + transport + [url],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ffplay_lines = Lines(ffplay.stderr)
    try:
        window = find_window(setup, "Nimbrosta")
        if not window or not close_mouse_mode_help(setup, window):
            log("run discarded: no picture with the mouse-mode help in the player")
            if a.verbose:
                for _, line in player_lines.snapshot()[-40:]:
                    if "nalu type" not in line:
                        log("player: " + line)
                if window:
                    shot = os.path.join(tempfile.gettempdir(), "compare-ffplay-player.png")
                    capture(setup, ["-window", window, shot])
                    log("player window: " + shot)
            return None
        if not ffplay_lines.wait_for(r"present-count", 10):
            log("run discarded: ffplay drew nothing")
            return None
        # A build from before the draw counter gives CPU figures only.
        player_lines.wait_for(r"draw stats", 5)
        time.sleep(a.warmup)
        # A dialog that came meanwhile (the slow-connection warning of a loaded machine) dims
        # the picture, which costs drawing: closed as the help was.
        if dialog_button(setup, window) and not close_mouse_mode_help(setup, window, 10):
            log("run discarded: a dialog stayed open")
            return None
        if clock:
            return latency(setup, a, window, find_window(setup, "ffplay-bench"))
        start = time.monotonic()
        ours0, ff0 = process_cpu(player.pid), process_cpu(ffplay.pid)
        threads0, _ = thread_cpu(player.pid)
        time.sleep(a.seconds)
        end = time.monotonic()
        ours1, ff1 = process_cpu(player.pid), process_cpu(ffplay.pid)
        threads1, _ = thread_cpu(player.pid)
        if dialog_button(setup, window):
            log("run discarded: a dialog opened while it was measured")
            return None
        for p, name in ((server, "the RTSP server"), (player, "the player"), (ffplay, "ffplay")):
            if p.poll() is not None:
                log("run discarded: %s ended while it was measured (status %d)" % (name, p.returncode))
                return None
        if a.shots:
            screenshots(setup, a, "%dfps-%s" % (fps, "tcp" if a.tcp else "udp"), window,
                        find_window(setup, "ffplay-bench"))
        time.sleep(1.2)  # the draw counts of the window's end
        ours_draws = rate(draw_count_player(player_lines, start + 0.6), draw_count_player(player_lines, end + 0.6))
        ours_pictures = picture_rate_player(player_lines, start + 0.6, end + 0.6)
        ff_draws = rate(draw_count_ffplay(ffplay_lines, start + 0.6), draw_count_ffplay(ffplay_lines, end + 0.6))
        seconds = end - start
        ours, ff = ours1 - ours0, ff1 - ff0
        ratio = ours / max(ff, 1e-9)
        per_thread = ", ".join("%s %.2f" % (name, threads1.get(name, 0) - threads0.get(name, 0))
                               for name in sorted(threads1, key=lambda n: -(threads1[n] - threads0.get(n, 0)))
                               if threads1.get(name, 0) - threads0.get(name, 0) >= 0.05)
        per_draw = (ours / (ours_draws * seconds)) / max(ff / (ff_draws * seconds), 1e-9)
        log("%d fps: cpu_seconds player=%.2f ffplay=%.2f ratio=%.2f over %.1f s; draws_per_second player=%.1f "
            "ffplay=%.1f; new pictures per second player=%.1f; cpu per draw ratio=%.2f; player threads: %s" %
            (fps, ours, ff, ratio, seconds, ours_draws, ff_draws, ours_pictures, per_draw, per_thread))
        return ratio, ours_draws, ff_draws, ours / seconds, ff / seconds, per_draw
    finally:
        for p in (ffplay, player, streamer, server):
            setup.stop(p)


def screenshots(setup, a, name, player_window, ffplay_window):
    """Saves each window and the screen part that holds both, as the X server shows them."""
    os.makedirs(a.shots, exist_ok=True)
    n = 1
    while os.path.exists(os.path.join(a.shots, "%s-%d-both.png" % (name, n))):
        n += 1
    stem = os.path.join(a.shots, "%s-%d" % (name, n))
    for window, part in ((player_window, "player"), (ffplay_window, "ffplay")):
        if window:
            capture(setup, ["-window", window, "%s-%s.png" % (stem, part)])
    right, bottom = 1280, 720
    if player_window:
        x, y = window_origin(setup, player_window)
        right, bottom = max(right, x + 1280), max(bottom, y + 720)
    capture(setup, ["-window", "root", "-crop", "%dx%d+0+0" % (right, bottom), "%s-both.png" % stem])
    log("screenshots: %s-{player,ffplay,both}.png" % stem)


def window_origin(setup, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=setup.env, capture_output=True,
                         text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values.get("X", -1)), int(values.get("Y", -1))


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def latency(setup, a, player_window, ffplay_window):
    """Glass to glass: the stream's pictures show the wall-clock time they were made (the
    server's clock pattern); the middle row of that band in each window is read from the X
    server about 20 times a second, and the age of the picture shown is the time of the
    read less the time it shows. The picture stays on screen until the next one, so a read
    finds it between its arrival and a frame period later: both players' figures include
    that half period on average."""
    if not player_window or not ffplay_window:
        log("run discarded: a window is missing")
        return None
    rows = []
    for window in (player_window, ffplay_window):
        x, y = window_origin(setup, window)
        if x < 0:
            log("run discarded: no window position")
            return None
        rows += [str(x), str(y + 360)]
    samples = int(a.seconds * 20)
    out = subprocess.run([setup.clock_reader, str(samples), "47"] + rows, env=setup.env, capture_output=True,
                         text=True).stdout
    ages = ([], [])
    for line in out.splitlines():
        fields = line.split()
        for i in range(2):
            at, shown = float(fields[2 * i]), int(fields[2 * i + 1])
            if shown >= 0:
                ages[i].append((at - shown) % (1 << 30))
    if len(ages[0]) < samples // 2 or len(ages[1]) < samples // 2:
        log("run discarded: the clock was read in %d and %d of %d samples" % (len(ages[0]), len(ages[1]), samples))
        return None
    player, ffplay = statistics.median(ages[0]), statistics.median(ages[1])
    log("glass to glass, ms (p10 / p50 / p90 / p95, %d and %d samples): player %.0f / %.0f / %.0f / %.0f, ffplay "
        "%.0f / %.0f / %.0f / %.0f; ratio of the medians %.2f" %
        (len(ages[0]), len(ages[1]), percentile(ages[0], 0.1), player, percentile(ages[0], 0.9),
         percentile(ages[0], 0.95), percentile(ages[1], 0.1), ffplay, percentile(ages[1], 0.9),
         percentile(ages[1], 0.95), player / max(ffplay, 1e-9)))
    return player, ffplay


def sign_in(url, ca):
    context = ssl.create_default_context(cafile=ca)
    request = urllib.request.Request(
        url + "/api/v1/sign_in.json?user%5Bemail%5D=user%40example.com&user%5Bpassword%5D=secret", method="POST",
        data=b"")
    with urllib.request.urlopen(request, context=context) as reply:
        body = json.load(reply)
    return body["response"]["access_token"] if "response" in body else body["access_token"]


def at_rest(setup, a):
    certs = os.path.join(setup.tmp, "certs")
    service = setup.start([os.path.join(setup.build, "bin/nimbrosta-stub-service"), "--cert-dir", certs],
                          stdout=subprocess.PIPE)
    service_lines = Lines(service.stdout)
    m = service_lines.wait_for(r"READY port=\d+ url=(\S+) ca=(\S+)", 30)
    if not m:
        log("the stand-in web service did not start")
        return
    url, ca = m.group(1), m.group(2)
    env = dict(setup.env, NIMBROSTA_SERVICE_URL=url, NIMBROSTA_UPDATE_URL=url, NIMBROSTA_EXTRA_ROOT_CA=ca)
    token = sign_in(url, ca)
    for name, args in (("machine selection", ["--access_token", token]), ("launcher", ["--launcher"])):
        p = setup.start(["stdbuf", "-oL", setup.client] + args, env=env, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT)
        lines = Lines(p.stdout)
        try:
            # Its window and first frames (a build from before the draw counter gives CPU only).
            lines.wait_for(r"draw stats", 20)
            time.sleep(a.warmup)
            start = time.monotonic()
            cpu0 = process_cpu(p.pid)
            time.sleep(a.rest_seconds)
            end = time.monotonic()
            cpu1 = process_cpu(p.pid)
            time.sleep(1.2)
            draws = rate(draw_count_player(lines, start + 0.6), draw_count_player(lines, end + 0.6))
            log("at rest, %s: draws_per_second=%.1f cpu=%.1f%% of a core over %.1f s" %
                (name, draws, 100 * (cpu1 - cpu0) / (end - start), end - start))
        finally:
            setup.stop(p)
    setup.stop(service)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("build")
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--warmup", type=float, default=3)
    p.add_argument("--runs", type=int, default=2)
    p.add_argument("--fps", default="30,60")
    p.add_argument("--bitrate", type=int, default=8000, help="kbit/s")
    p.add_argument("--tcp", action="store_true", help="the stream interleaved on the RTSP connection")
    p.add_argument("--shots", default="", help="a folder for screenshots of both windows in each run")
    p.add_argument("--pattern", default="ball", help="videotestsrc pattern of the measured stream")
    p.add_argument("--rest-seconds", type=float, default=10)
    p.add_argument("--no-rest", action="store_true")
    p.add_argument("--no-latency", action="store_true")
    p.add_argument("--verbose", action="store_true", help="show the player's last log lines of a discarded run")
    a = p.parse_args()
    for tool in ("Xvfb", "ffplay", "xdotool", "import", "glxinfo", "cc", "stdbuf"):
        if not shutil.which(tool):
            sys.exit("%s is needed" % tool)
    setup = Setup(a.build, a.tcp)
    try:
        with open("/proc/loadavg") as f:
            log("load average at the start: " + " ".join(f.read().split()[:3]))
        log("transport: " + ("TCP" if a.tcp else "UDP"))
        summary = []
        for fps in [int(f) for f in a.fps.split(",")]:
            results = []
            for _ in range(a.runs * 2):  # a discarded run is repeated, up to as many times again
                r = side_by_side(setup, a, fps)
                if r:
                    results.append(r)
                if len(results) == a.runs:
                    break
            if results:
                summary.append("%d fps, %d runs: median cpu ratio %.2f (per draw %.2f); draws per second player "
                               "%.1f, ffplay %.1f; cpu player %.0f%%, ffplay %.0f%% of a core" %
                               (fps, len(results), statistics.median(r[0] for r in results),
                                statistics.median(r[5] for r in results),
                                statistics.median(r[1] for r in results), statistics.median(r[2] for r in results),
                                100 * statistics.median(r[3] for r in results),
                                100 * statistics.median(r[4] for r in results)))
        if not a.no_latency:
            results = []
            for _ in range(a.runs * 2):
                r = side_by_side(setup, a, 30, clock=True)
                if r:
                    results.append(r)
                if len(results) == a.runs:
                    break
            if results:
                summary.append("glass to glass, 30 fps, %d runs: median player %.0f ms, ffplay %.0f ms, ratio %.2f" %
                               (len(results), statistics.median(r[0] for r in results),
                                statistics.median(r[1] for r in results),
                                statistics.median(r[0] / r[1] for r in results)))
        if not a.no_rest:
            at_rest(setup, a)
        with open("/proc/loadavg") as f:
            log("load average at the end: " + " ".join(f.read().split()[:3]))
        for line in summary:
            log(line)
    finally:
        setup.close()


if __name__ == "__main__":
    sys.exit(main())
