// SPDX-License-Identifier: MIT
// Handing a file that has no preview to the thumbnailer the desktop would
// have used without Vellum: the freedesktop thumbnailer entries, read and
// ordered as GNOME's factory reads them, and their Exec line run as the
// factory runs it (Linux and other freedesktop systems).
#pragma once

#include <string>
#include <vector>

// The MIME type Vellum's own entry claims: the only one a desktop asks
// Vellum to thumbnail, so the one handed on.
extern const char kHandOverType[];

// Set in the environment of a thumbnailer Vellum hands a file to, so that a
// Vellum started by it (a copy, a wrapper) hands nothing on again.
extern const char kHandedOverVariable[];

struct ThumbnailerEntry {
    std::string path;  // the .thumbnailer file
    std::string tryExec;
    std::string execLine;           // the Exec line as the entry has it
    std::vector<std::string> exec;  // that line split into words
    std::vector<std::string> mimeTypes;
};

// Reads an entry's text as a desktop key file; false unless its
// "Thumbnailer Entry" group has an Exec line that splits and a MimeType.
bool ParseThumbnailerEntry(const std::string& text, ThumbnailerEntry* entry);

// Splits a command line as GLib's g_shell_parse_argv does: words apart at
// blanks, '...' taken as it is, "..." with \ escaping \ " $ ` and newline,
// \ outside quotes taking the next character. False when a quote is open
// or there is no word.
bool SplitCommandLine(const std::string& line, std::vector<std::string>* words);

// The entry's Exec line with %s (size), %u (URI), %i (path), %o (output)
// and %% filled in, each field quoted for the shell before the line is
// split into words, as GNOME's factory and tumbler do: a field stays one
// word whatever it holds, inside quotes of the entry's too. A name that
// starts with '-' is given as ./NAME, never read as an option. False for
// a field this host does not know (%k), or a line that does not split.
bool ExpandExec(const std::string& exec, int size, const std::string& input,
                const std::string& output, std::vector<std::string>* words);

// The text quoted for a POSIX shell: '...', each ' as '\''.
std::string ShellQuote(const std::string& text);

// file:// URI of a path, made absolute against the current folder, with
// every byte outside the unreserved set and '/' percent-encoded.
std::string FileUri(const std::string& path);

// The folders the desktop reads entries from, in its order:
// $XDG_DATA_HOME (default ~/.local/share), then each of $XDG_DATA_DIRS
// (default /usr/local/share:/usr/share), each with "/thumbnailers".
std::vector<std::string> ThumbnailerFolders();

// The entries of those folders that list `mimeType`, in the order the
// desktop would try them (folder by folder, each folder as it lists its
// files), leaving out Vellum's own: entries named vellum.thumbnailer and
// those whose program is this very executable. Entries whose TryExec or
// program is not on the PATH are left out too, as the desktop leaves them.
std::vector<ThumbnailerEntry> OtherThumbnailers(const std::vector<std::string>& folders,
                                                const std::string& mimeType);

struct HandOverResult {
    bool tried = false;  // false: no other thumbnailer for the type
    int status = 1;      // the last one's exit status (0: it made the thumbnail)
    std::string said;    // lines about those that failed
};

// Whether this process was started, however indirectly, by a hand-over:
// it holds the marker every handed-over thumbnailer inherits, which no
// change of the environment takes away, or VELLUM_HANDED_OVER is set to a
// value other than empty or 0.
bool StartedByHandOver();

// Runs the other thumbnailers in turn until one exits 0 having written
// `target` (a file of its own, not yet the user's output), each with its
// Exec line filled in. Each runs in a process group of its own with the
// decoder's limits of time and memory, its output to nothing; the group is
// ended at the deadline, on an interruption, and when the thumbnailer is done.
struct SandboxLimits;
HandOverResult HandOver(const std::string& input, const std::string& target, int size,
                        const SandboxLimits& limits);
