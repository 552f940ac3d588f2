// SPDX-License-Identifier: MIT
// Commands: the help texts, every line within 80 columns.
#include "host/commands/help.h"

#include <cstdio>

// Each command's part, the whole help made of them.
#define VELLUM_HELP_PLUGIN "  vellum plugin                  the plug-in's description records\n"
// Each part is a macro, not a variable, because adjacent string literals are joined at compile
// time: the same text goes into kUsage and into the command's entry in CommandHelp. Every line
// needs its own \n, as joining adds none.
#define VELLUM_HELP_INFO                                                           \
    "  vellum info [--json] FILE...   page count and each page's description:\n"   \
    "      size, bits, samples, the stored colour model and the bitmap's colour\n" \
    "      type; --json: one JSON object per file\n"
// The default pixel limit is typed out here, 268435456 being 16384 times 16384, while the decode
// command takes its default from kDefaultMaxPixels. If that constant changes, this text has to
// change with it.
#define VELLUM_HELP_DECODE                                                          \
    "  vellum decode FILE... [-o OUT] [--format bmp|png] [--page N]\n"              \
    "                [--rows | --whole] [-j N] [--max-pixels N] [--json]\n"         \
    "      write each file's preview as a BMP or PNG file. OUT is a file (.png\n"   \
    "      means PNG), - for standard output, or a folder (ending in /); FILE -\n"  \
    "      is standard input. --page N: page N, from 0. Rows are written as they\n" \
    "      are decoded (--rows, the default; --whole: the page in one block).\n"    \
    "      -j N: N files at once (default: one for each processor).\n"              \
    "      --max-pixels N: refuse a page of more than N pixels (repeated rows\n"    \
    "      counted; default 268435456, 0: no limit). --json: one JSON object\n"     \
    "      per file on standard output instead of the lines for people\n"
// The two forms differ in where the output goes: one INPUT with its OUTPUT last, or several files
// with a folder after -o.
#define VELLUM_HELP_THUMBNAIL                                                          \
    "  vellum thumbnail [-s SIZE] [--strict] [--max-pixels N] [--json] INPUT OUTPUT\n" \
    "  vellum thumbnail [-s SIZE] [--strict] [-j N] [--json] FILE... -o FOLDER/\n"     \
    "      write a PNG of page 0, longest side SIZE (-s or --size; default 256,\n"     \
    "      never enlarged); a file with no preview goes to the desktop's other\n"      \
    "      thumbnailer for EPS, unless --strict. --no-hand-over: never hand it\n"      \
    "      over, exit 3 instead (for KDE's plug-in). -j, --max-pixels and --json\n"    \
    "      as for decode\n"
#define VELLUM_HELP_ABOUT \
    "  vellum about                   the plug-in's About dialog (on Windows)\n"
#define VELLUM_HELP_HELP "  vellum help [COMMAND]          this help, or one command's\n"
#define VELLUM_HELP_VERSION \
    "  vellum --version               the host's version and the plug-in's\n"
// Placed at the end of the full usage only; a single command's help points to it through
// VELLUM_HELP_MORE.
#define VELLUM_HELP_FILES                                                      \
    "info, decode and thumbnail also take the files named in a list,\n"        \
    "--files-from LIST (one a line, or NUL-separated; - is standard input);\n" \
    "-- ends the options.\n"
// Ends each single command's help, which leaves out the global options.
#define VELLUM_HELP_MORE "Global options and --files-from: vellum --help. All of it: man vellum.\n"

// A new command needs its part added here and in the table in CommandHelp, since neither is built
// from the other.
const char kUsage[] =
    "usage: vellum [GLOBAL OPTIONS] COMMAND [OPTIONS] FILE...\n"
    "Shows the previews of EPS files: describes them, writes them as BMP or PNG\n"
    "files, makes thumbnails of them. No PostScript is run.\n"
    "\n"
    "Commands:\n" VELLUM_HELP_PLUGIN VELLUM_HELP_INFO VELLUM_HELP_DECODE VELLUM_HELP_THUMBNAIL
        VELLUM_HELP_ABOUT VELLUM_HELP_HELP VELLUM_HELP_VERSION
    "\n"
    "Global options, before or after the command:\n"
    "  --plugin PATH  load the plug-in from PATH\n"
    "  --chunk N      serve the file N bytes at a time, whole chunks covering each\n"
    "                 request\n"
    "  --trickle N    report at most N more bytes per request, and try a failed\n"
    "                 operation again while bytes keep arriving, as for a download\n"
    "  -h, --help     this help; after a command, that command's\n"
    "\n" VELLUM_HELP_FILES;

// Answers a pointer to a string literal, which lives as long as the program and must not be freed.
const char* CommandHelp(const std::string& command) {
    static const struct {
        const char* command;
        const char* help;
    } kHelps[] = {
        {"plugin", VELLUM_HELP_PLUGIN VELLUM_HELP_MORE},
        {"info", VELLUM_HELP_INFO VELLUM_HELP_MORE},
        {"decode", VELLUM_HELP_DECODE VELLUM_HELP_MORE},
        {"thumbnail", VELLUM_HELP_THUMBNAIL VELLUM_HELP_MORE},
        {"about", VELLUM_HELP_ABOUT VELLUM_HELP_MORE},
        {"help", VELLUM_HELP_HELP VELLUM_HELP_MORE},
    };
    // The name has to match exactly, case included: "decode" is found, "Decode" is not.
    for (const auto& entry : kHelps)
        if (command == entry.command) return entry.help;
    // Null tells the caller that there is no help under that name, so it must be tested before the
    // text is printed.
    return nullptr;
}

// Answers the exit status so that a caller can print and leave in one statement, as in "return
// UsageError(...)". `line` comes without a newline, and because it is passed as an argument and
// not as the format, a % in a file name is printed as it stands.
int UsageError(const std::string& line) {
    fprintf(stderr, "%s\nTry 'vellum --help'.\n", line.c_str());
    return 2;
}
