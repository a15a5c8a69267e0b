#!/usr/bin/python3
# An RTSP camera from GStreamer's RTSP server (Debian's
# gir1.2-gst-rtsp-server-1.0, through python3-gi): raw BGR frames of
# WIDTHxHEIGHT read from stdin, encoded by x264 as cameras encode (zerolatency,
# a key frame each second), served at rtsp://127.0.0.1:PORT/camera to every
# client, over RTP on UDP or interleaved on the RTSP connection. Frames that
# come while no client plays are dropped.
#   gst-rtsp-camera.py PORT WIDTH HEIGHT FRAMES_PER_SECOND
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

if len(sys.argv) != 5:
    sys.exit(f"usage: {sys.argv[0]} PORT WIDTH HEIGHT FRAMES_PER_SECOND")
port, width, height, rate = (int(a) for a in sys.argv[1:])

Gst.init(None)
sources = []  # the shared media's appsrc, once a client has made it
lock = threading.Lock()  # guards sources


def configured(_factory, media):
    source = media.get_element().get_by_name("source")
    with lock:
        sources[:] = [source]
    media.connect("unprepared", lambda _m: sources.clear())


factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(
    f"( appsrc name=source is-live=true format=time "
    f"caps=video/x-raw,format=BGR,width={width},height={height},framerate={rate}/1 "
    f"! videoconvert ! video/x-raw,format=I420 "
    f"! x264enc tune=zerolatency speed-preset=ultrafast key-int-max={rate} "
    f"! rtph264pay name=pay0 pt=96 config-interval=-1 )")
factory.set_shared(True)
factory.connect("media-configure", configured)

server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service(str(port))
server.get_mount_points().add_factory("/camera", factory)
if server.attach(None) == 0:
    sys.exit(f"cannot listen on 127.0.0.1:{port}")


def feed():
    size = width * height * 3
    stdin = sys.stdin.buffer
    while True:
        frame = stdin.read(size)
        if len(frame) < size:
            GLib.idle_add(loop.quit)
            return
        with lock:
            source = sources[0] if sources else None
        # Stamped with the pipeline's running time, once it plays.
        running = source.get_current_running_time() if source is not None else Gst.CLOCK_TIME_NONE
        if running != Gst.CLOCK_TIME_NONE:
            buffer = Gst.Buffer.new_wrapped(frame)
            buffer.pts = running
            buffer.duration = Gst.SECOND // rate
            source.emit("push-buffer", buffer)


loop = GLib.MainLoop()
threading.Thread(target=feed, daemon=True).start()
print("listening", flush=True)
loop.run()
