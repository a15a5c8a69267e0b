/*
 * Holds fixed manual passages as character arrays: two headings, each with its body text, and one
 * entry for a list of files. Nothing here runs, so the wording has to be kept in step by hand with
 * the code that sends commands. Being inline constexpr, the arrays can be included in several
 * source files without clashing definitions.
 */
#pragma once

// What the manuals of the programs that talk to a robot's controller say of
// the link, written once for all of them.
namespace zentrik::manual {

inline constexpr char kRobotLinkHeading[] = "Robot protocol";

// SendRobotCommand hands the command on unchanged, hence no framing, and ProcessFrame skips
// ActOnDirection when the grab fails, hence no command without a picture. The 10 characters are
// the 7 of *ROBOT* plus 3 such as TL1.
inline constexpr char kRobotLinkText[] =
    "The robot's controller is a TCP server, on port 3900 unless told otherwise.\n"
    "Each command is sent as its bare 10 characters, with no line end, length or\n"
    "other framing:\n"
    "  *ROBOT*TL1   turn left one step\n"
    "  *ROBOT*TR1   turn right one step\n"
    "\n"
    "After each command the cycle waits, without a time limit, until the controller\n"
    "sends something back: any bytes at all end the wait, and each piece that\n"
    "arrives is logged. So answer every command, once the step is done and also when\n"
    "it could not be done: a command left unanswered stalls the tracking. A hang-up\n"
    "or a broken connection ends the wait too, with one line on stderr naming the\n"
    "command that got no reply. Nothing else is ever sent: no greeting, no\n"
    "keep-alive. TCP may split a command over several reads or join several in one,\n"
    "so collect bytes until a whole command is there.\n"
    "\n"
    "When nothing near the target colour is seen, the cycle turns left (\"Turn\n"
    "Left:-10\", *ROBOT*TL1): one step every cycle, so the robot turns on the spot\n"
    "until the target comes into view. A cycle that gets no picture sends nothing.\n"
    "Give the robot room to turn and keep its power switch in reach.";

inline constexpr char kExampleControllerHeading[] = "Example controller";

// The script's path also stands in kExampleControllerFile, so moving the script means changing
// both. The last line has no newline, as in the other texts.
inline constexpr char kExampleControllerText[] =
    "example-controller.py (see FILES) is such a controller, to adapt for a real\n"
    "robot: it prints each command, hands it to drive_motors(), a stub to fill in\n"
    "for the motors, and answers \"OK TL\" or \"OK TR\". Python 3, standard library\n"
    "only:\n"
    "  $ python3 /usr/share/zentrik/example-controller.py --host ADDR\n"
    "It listens on 127.0.0.1 alone unless --host says otherwise, since whoever\n"
    "reaches the port moves the motors: on the robot, make ADDR the robot's address\n"
    "on the network the Zentrik PC is on, rather than 0.0.0.0.";

// Descriptions start after 20 spaces, so a reworded line needs the same indent.
inline constexpr char kExampleControllerFile[] =
    "  /usr/share/zentrik/example-controller.py\n"
    "                    the example controller (in /usr/local/share/zentrik/ when\n"
    "                    installed from a build)";

}  // namespace zentrik::manual
