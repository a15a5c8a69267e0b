/*
 * Holds a heading and a body as constant strings, with no code that runs. Both are inline, so
 * several programs' sources can include them without clashing definitions. The body puts in words
 * what the recorder does, so a change to its file names, keys or waits has to be made here too.
 */
#pragma once

// What the manuals of the programs that record or read a recording say of
// its files, written once for all of them.
namespace zentrik::manual {

inline constexpr char kRecordingHeading[] = "Recording";

// Adjacent literals join into one string; the last has no newline, so whoever prints it ends the
// line. It contains "%06d" and so must be printed as data, not as a printf format. The six digits
// match RunRecorder::FrameFileName and the 2 s match RunRecorder::kDiskWait.
inline constexpr char kRecordingText[] =
    "--record DIR (zentrik and zentrik-track) writes a run into the folder DIR,\n"
    "which must be new or empty (anything else is refused before the camera opens),\n"
    "and which zentrik-track replays and zentrik-tune tunes on:\n"
    "  000001.png, 000002.png, ...\n"
    "                    every frame a cycle grabbed, exactly as grabbed (160 x 120,\n"
    "                    lossless PNG), numbered without gaps, so that DIR/%06d.png\n"
    "                    replays them\n"
    "  cycles.jsonl      one JSON line per cycle: the keys zentrik-track prints,\n"
    "                    then frame (its file, null without one), read_target and\n"
    "                    read_tolerance (what the cycle scanned with) and, for a\n"
    "                    frame the encoder or the disk could not keep up with and\n"
    "                    that was dropped, frames_dropped\n"
    "  run.json          the run's settings: program, version, start time, source (a\n"
    "                    password in a URL as ***), target, tolerance, exposure,\n"
    "                    gain, interval; for the window, the fields' texts as typed\n"
    "  run-tuned.json    what zentrik-tune's Save settings writes by default, for\n"
    "                    zentrik-track --settings\n"
    "A replay with --settings DIR/run.json starts from the recorded target and\n"
    "tolerance; with DIR/cycles.jsonl each frame's cycle takes what it scanned with,\n"
    "which a window's recording needs, where the operator may have picked colours.\n"
    "Without a controller (--no-controller) and without --interval, a replay runs\n"
    "its cycles back to back.\n"
    "At the end the program waits 2 s at most for the disk, then says how many\n"
    "frames were not written; a second Ctrl-C ends it at once.";

}  // namespace zentrik::manual
