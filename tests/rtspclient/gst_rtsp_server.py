#!/usr/bin/python3
"""GStreamer's RTSP server serving H.264 and Opus test signals, for interoperability tests.

Usage: gst_rtsp_server.py [--auth none|basic|digest] [--user U] [--password P] [--tcp-only]
                          [--width W] [--height H] [--bitrate KBPS] [--key-int N] [--threads N]
                          [--aggregate MODE] [--record FILE]
Prints the stream address on the first line, then serves until killed. With --record the
encoder's output is also written to FILE as an Annex B stream, unbuffered, so that what
the clients were sent can be decoded by another decoder.

With --pattern clock the picture is made here instead of by videotestsrc: mid-grey with a
band across the middle third of 32 black or white blocks, the first white, the last black,
and the 30 between the wall-clock time (milliseconds modulo 2^30, the most significant bit
first) at which the picture was made, so that a screen capture of a client tells how old
the picture it shows is.
"""
import argparse
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
gi.require_version("GstRtsp", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def clock_picture(args, stamp):
    """An I420 picture of args' size whose band shows stamp (see the module's text)."""
    w, h = args.width, args.height
    bits = [1] + [(stamp >> (29 - i)) & 1 for i in range(30)] + [0]
    block = w // 32
    row = b"".join(bytes([235 if bit else 16]) * block for bit in bits)
    row += bytes([128]) * (w - len(row))
    top, band = h // 3, h // 3
    luma = bytes([128]) * (w * top) + row * band + bytes([128]) * (w * (h - top - band))
    return luma + bytes([128]) * (2 * ((w + 1) // 2) * ((h + 1) // 2))


def start_clock(media, args):
    """Feeds the media's appsrc a clock picture each frame period, stamped as it is made."""
    source = media.get_element().get_by_name("clock")
    source.connect("seek-data", lambda source, offset: True)
    stop = threading.Event()

    def feed():
        period = 1.0 / args.fps
        due = time.monotonic()
        while not stop.is_set():
            stamp = int(time.time() * 1000) % (1 << 30)
            if source.emit("push-buffer", Gst.Buffer.new_wrapped(clock_picture(args, stamp))) != Gst.FlowReturn.OK:
                if stop.wait(0.05):
                    break
            due += period
            delay = due - time.monotonic()
            if delay > 0:
                stop.wait(delay)
            else:
                due = time.monotonic()

    media.connect("unprepared", lambda media: stop.set())
    threading.Thread(target=feed, daemon=True).start()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--auth", default="none", choices=["none", "basic", "digest"])
    p.add_argument("--user", default="user")
    p.add_argument("--password", default="secret")
    p.add_argument("--tcp-only", action="store_true")
    p.add_argument("--width", type=int, default=320)
    p.add_argument("--height", type=int, default=240)
    p.add_argument("--fps", type=int, default=30)
    p.add_argument("--bitrate", type=int, default=1000, help="kbit/s")
    p.add_argument("--pattern", default="ball",
                   help="videotestsrc pattern (snow: incompressible), or clock (the time a picture was made)")
    p.add_argument("--key-int", type=int, default=0, help="pictures from key frame to key frame (0: 2 x fps)")
    p.add_argument("--threads", type=int, default=0, help="x264 threads, one slice each (0: x264 chooses)")
    p.add_argument("--aggregate", default="", help="rtph264pay aggregate-mode (none, zero-latency, max)")
    p.add_argument("--record", default="", help="also write the encoded stream to this file")
    args = p.parse_args()
    key_int = args.key_int or args.fps * 2
    payloader = "rtph264pay name=pay0 pt=96 config-interval=-1"
    if args.aggregate:
        payloader += " aggregate-mode=" + args.aggregate

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    factory = GstRtspServer.RTSPMediaFactory()
    if args.pattern == "clock":
        # Pictures made before the stream plays are dropped, the oldest first.
        # Seekable as far as the server's PLAY is concerned (it seeks to the start of a
        # range); the pictures go on from now whatever the seek.
        source = ("appsrc name=clock is-live=true format=time do-timestamp=true max-buffers=2 stream-type=seekable "
                  "leaky-type=downstream caps=video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1"
                  % (args.width, args.height, args.fps))
    else:
        source = ("videotestsrc is-live=true pattern=%s ! video/x-raw,width=%d,height=%d,framerate=%d/1"
                  % (args.pattern, args.width, args.height, args.fps))
    factory.set_launch(
        "( %s "
        "! x264enc name=encoder tune=zerolatency speed-preset=ultrafast key-int-max=%d bitrate=%d threads=%d "
        "! video/x-h264,stream-format=byte-stream ! %s "
        "audiotestsrc is-live=true ! audio/x-raw,rate=48000,channels=2 ! opusenc frame-size=20 "
        "! rtpopuspay name=pay1 pt=97 )"
        % (source, key_int, args.bitrate, args.threads, payloader))
    factory.set_shared(True)
    if args.record:
        record = open(args.record, "wb")

        def on_encoded(pad, info):
            buf = info.get_buffer()
            ok, data = buf.map(Gst.MapFlags.READ)
            if ok:
                record.write(bytes(data.data))
                record.flush()
                buf.unmap(data)
            return Gst.PadProbeReturn.OK

        def on_configure(factory, media):
            encoder = media.get_element().get_by_name("encoder")
            encoder.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, on_encoded)

        factory.connect("media-configure", on_configure)
    if args.pattern == "clock":
        factory.connect("media-configure", lambda factory, media: start_clock(media, args))
    if args.tcp_only:
        factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        if args.auth == "basic":
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        else:
            auth.add_digest(args.user, args.password, token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("user", "media.factory.access", True)
        permissions.add_permission_for_role("user", "media.factory.construct", True)
        factory.set_permissions(permissions)
    server.get_mount_points().add_factory("/test", factory)
    server.attach(None)
    print("rtsp://127.0.0.1:%d/test" % server.get_bound_port(), flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
