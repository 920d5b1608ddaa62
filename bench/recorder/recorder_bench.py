"""Recorder figures against peers recording the same sources in the same run.

sondrel records system audio (the default output's monitor, stereo) and the
microphone (mono) at 48 kHz into AAC and WAV side files. Beside it, in the same
run and from the same sources: two parec processes (raw 48 kHz float capture,
nothing encoded) and one ffmpeg -f pulse writing the same two AAC files
(fragmented MP4, 128 and 64 kbit/s). Printed per recorder: CPU time (user +
system) and, for each track, its length against the wall clock between the
start and the stop, and system audio against microphone; for sondrel also how
long its stop took. An optional third argument keeps that many busy loops
running meanwhile, as on a loaded machine.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RATE = 48000


def wait_for_server(env, daemon):
    for _ in range(300):
        if daemon.poll() is not None:
            sys.exit("private PulseAudio ended at start")
        if subprocess.run(["pactl", "info"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(0.05)
    sys.exit("private PulseAudio did not start")


def decoded_seconds(path):
    """Length of a media file as ffmpeg decodes it (mono 48 kHz s16)."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", str(RATE), "-"],
                         stdout=subprocess.PIPE, check=True).stdout
    return len(out) / 2 / RATE


def reap(proc):
    """Waits for the process and answers its CPU seconds (user + system)."""
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def main():
    sondrel, seconds = sys.argv[1], float(sys.argv[2])
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    work = tempfile.mkdtemp(prefix="recorder-bench-")
    env = dict(os.environ, PULSE_SERVER="unix:" + os.path.join(work, "pulse/run/pulse/native"))
    daemon = subprocess.Popen(["sh", os.path.join(ROOT, "tools/private-pulse.sh"), os.path.join(work, "pulse")],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    players = []
    hogs = []
    try:
        wait_for_server(env, daemon)
        # Signals with a tone and noise, so the encoders have real work.
        length = seconds + 15
        for name, hz, color, channels in (("system", 440, "pink", 2), ("mic", 220, "brown", 1)):
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            f"sine=frequency={hz}:duration={length}", "-f", "lavfi", "-i",
                            f"anoisesrc=color={color}:amplitude=0.2:duration={length}", "-filter_complex", "amix=inputs=2",
                            "-ac", str(channels), "-ar", str(RATE), os.path.join(work, name + ".wav")], check=True)
        for sink, name in (("speakers", "system"), ("micsink", "mic")):
            players.append(subprocess.Popen(["paplay", "--latency-msec=50", "-d", sink, os.path.join(work, name + ".wav")],
                                            env=env, stdin=subprocess.DEVNULL))
        time.sleep(1.0)

        recording = os.path.join(work, "recordings", "new-1.mp3")
        os.makedirs(os.path.dirname(recording))
        peer = os.path.join(work, "peer")
        os.makedirs(peer)
        fragmented = ["-movflags", "empty_moov+default_base_moof", "-frag_duration", "500000"]
        runs = {}
        hogs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(workers)]

        def start(name, argv, **kw):
            runs[name] = {"started": time.monotonic(), "proc": subprocess.Popen(argv, env=env, **kw)}

        start("sondrel", [sondrel, recording, "Microphone"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        sys_raw = open(os.path.join(peer, "sys.raw"), "wb")
        mic_raw = open(os.path.join(peer, "mic.raw"), "wb")
        start("parec sys", ["parec", "--raw", "--latency-msec=50", "--format=float32le", f"--rate={RATE}", "--channels=2",
                            "-d", "speakers.monitor"], stdout=sys_raw, stdin=subprocess.DEVNULL)
        start("parec mic", ["parec", "--raw", "--latency-msec=50", "--format=float32le", f"--rate={RATE}", "--channels=1",
                            "-d", "mic"], stdout=mic_raw, stdin=subprocess.DEVNULL)
        start("ffmpeg", ["ffmpeg", "-nostdin", "-v", "error", "-y",
                         "-f", "pulse", "-sample_rate", str(RATE), "-channels", "2", "-fragment_size", "9600", "-i", "speakers.monitor",
                         "-f", "pulse", "-sample_rate", str(RATE), "-channels", "1", "-fragment_size", "9600", "-i", "mic",
                         "-map", "0", "-c:a", "aac", "-b:a", "128k", *fragmented, os.path.join(peer, "sys.m4a"),
                         "-map", "1", "-c:a", "aac", "-b:a", "64k", *fragmented, os.path.join(peer, "mic.m4a")],
              stdin=subprocess.DEVNULL)

        time.sleep(seconds)
        stopped = time.monotonic()
        runs["sondrel"]["proc"].stdin.write(b"\n")
        runs["sondrel"]["proc"].stdin.flush()
        for name in ("parec sys", "parec mic", "ffmpeg"):
            runs[name]["proc"].send_signal(signal.SIGINT)
        for name, run in runs.items():
            run["cpu"] = reap(run["proc"])
            run["wall"] = stopped - run["started"]
            if name == "sondrel":
                stop_ms = 1000 * (time.monotonic() - stopped)
        load = os.getloadavg()[0]
        for h in hogs:
            h.kill()
        sys_raw.close()
        mic_raw.close()
        if runs["sondrel"]["proc"].returncode != 0:
            sys.exit("sondrel failed")

        def raw_seconds(name, channels):
            return os.path.getsize(os.path.join(peer, name)) / (4 * channels * RATE)

        rows = [
            ("sondrel AAC+WAV", runs["sondrel"]["cpu"], runs["sondrel"]["wall"],
             decoded_seconds(recording + ".temp/sys.wav"), decoded_seconds(recording + ".temp/mic.wav")),
            ("  (its AAC files)", None, runs["sondrel"]["wall"],
             decoded_seconds(recording + ".qma/sys.m4a"), decoded_seconds(recording + ".qma/mic.m4a")),
            ("parec x2 raw", runs["parec sys"]["cpu"] + runs["parec mic"]["cpu"], runs["parec sys"]["wall"],
             raw_seconds("sys.raw", 2), raw_seconds("mic.raw", 1)),
            ("ffmpeg -f pulse AAC", runs["ffmpeg"]["cpu"], runs["ffmpeg"]["wall"],
             decoded_seconds(os.path.join(peer, "sys.m4a")), decoded_seconds(os.path.join(peer, "mic.m4a"))),
        ]
        print(f"recorder: {seconds:.0f} s of system audio (stereo) and microphone (mono) at 48 kHz, private PulseAudio, "
              f"all recorders at once; {workers} busy loops, load average {load:.1f}")
        print(f"{'':22}{'CPU s':>8}{'CPU %':>8}{'sys-wall ms':>13}{'mic-wall ms':>13}{'sys-mic ms':>12}")
        for name, cpu, wall, sys_len, mic_len in rows:
            cpu_text = f"{cpu:8.2f}{100 * cpu / wall:7.2f}%" if cpu is not None else f"{'':16}"
            print(f"{name:22}{cpu_text}{1000 * (sys_len - wall):13.0f}{1000 * (mic_len - wall):13.0f}"
                  f"{1000 * (sys_len - mic_len):12.1f}")
        s, p, f = runs["sondrel"]["cpu"], rows[2][1], runs["ffmpeg"]["cpu"]
        print(f"CPU ratio sondrel / ffmpeg: {s / f:.2f}x   sondrel / parec: {s / p:.2f}x   sondrel's stop: {stop_ms:.0f} ms")
        print("(track length against the wall clock from each program's start to the stop; the offset is start-up, "
              "a slope would be drift)")
    finally:
        for h in hogs:
            h.kill()
        for p in players:
            p.terminate()
        daemon.terminate()
        daemon.wait()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
