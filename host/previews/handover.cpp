// SPDX-License-Identifier: MIT
// Previews: files without a preview handed to the desktop's other thumbnailers.
#include "host/previews/handover.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/files/file_system.h"

// Finds the other thumbnailers installed for a file type and builds the command lines to run them.
// OtherThumbnailers walks the folders from ThumbnailerFolders, parses each entry and keeps those
// that list the type and whose program exists and is not this executable. ExpandExec later fills
// the fields into the entry's raw Exec line, not its split words, because how a field must be
// escaped depends on the quotes around it; SplitCommandLine then makes the words. The parser uses
// that same splitter, so an entry with an open quote is dropped early.
const char kHandOverType[] = "image/x-eps";
const char kHandedOverVariable[] = "VELLUM_HANDED_OVER";

namespace {

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// A key file's value: \s \n \t \r \\ unescaped; with `list`, split at the
// semicolons that are not escaped, an empty last item dropped.
std::vector<std::string> KeyFileValue(const std::string& raw, bool list) {
    // Starts with one empty item, so a caller that wants a single value can take [0] even when the
    // raw text is empty.
    std::vector<std::string> items(1);
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // As a list, "a;b\;c;" gives "a" and "b;c": the escaped semicolon joins the text, and the
        // last one opens an empty item that is dropped below. A backslash at the very end has
        // nothing to escape and is kept.
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            switch (next) {
                case 's':
                    items.back() += ' ';
                    break;
                case 'n':
                    items.back() += '\n';
                    break;
                case 't':
                    items.back() += '\t';
                    break;
                case 'r':
                    items.back() += '\r';
                    break;
                default:
                    items.back() += next;  // \\ and \; among them
            }
        } else if (c == ';' && list) {
            items.emplace_back();
        } else {
            items.back() += c;
        }
    }
    if (list && items.back().empty()) items.pop_back();
    return items;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    // The regular-file test matters because a folder that may be searched also passes access with
    // X_OK.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The program a word names, found as GLib's g_find_program_in_path finds it;
// empty when there is none.
std::string FindProgram(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
    const char* path = getenv("PATH");
    // An empty item in the list stands for the current folder, hence the "." below.
    std::stringstream folders(path ? path : "/bin:/usr/bin:.");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return "";
}

// Compares device and inode, which stat takes after following links, so two different paths or a
// symbolic link to the same program still match.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool ReadText(const std::string& path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream content;
    content << file.rdbuf();
    *text = content.str();
    return bool(file) || file.eof();
}

}  // namespace

bool ParseThumbnailerEntry(const std::string& text, ThumbnailerEntry* entry) {
    std::istringstream lines(text);
    bool inGroup = false, haveExec = false, haveTypes = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (trimmed[0] == '[') {
            // Any other group header turns reading off again, so an Exec or MimeType key in
            // another group is ignored.
            inGroup = trimmed == "[Thumbnailer Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, equals));
        // Trimmed before unescaping, so a blank written as \s at either end survives. Only the
        // first '=' splits the line; later ones belong to the value.
        const std::string value = Trim(line.substr(equals + 1));
        if (key == "TryExec") {
            entry->tryExec = KeyFileValue(value, false)[0];
        } else if (key == "Exec") {
            entry->execLine = KeyFileValue(value, false)[0];
            // A repeated key replaces the earlier one, its verdict included. A true result means
            // exec has at least one word, which OtherThumbnailers needs when it takes exec[0].
            haveExec = SplitCommandLine(entry->execLine, &entry->exec);
        } else if (key == "MimeType") {
            entry->mimeTypes = KeyFileValue(value, true);
            haveTypes = !entry->mimeTypes.empty();
        }
    }
    return haveExec && haveTypes;
}

bool SplitCommandLine(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    std::string word;
    // Kept apart from word being empty, so that '' or "" still counts as a word. Quoted and bare
    // pieces that touch join up: a'b c'"d" is the one word ab cd.
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words->push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string::npos) return false;
            word += line.substr(i + 1, close - i - 1);
            i = close;
            inWord = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                if (line[j] == '\\' && j + 1 < line.size() &&
                    strchr("\\\"$`\n", line[j + 1]) != nullptr) {
                    if (line[j + 1] != '\n') word += line[j + 1];
                    ++j;
                } else {
                    // Inside double quotes a backslash before any other character stays in the
                    // word, so "\d" keeps both characters.
                    word += line[j];
                }
            }
            if (j >= line.size()) return false;
            i = j;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            if (line[i + 1] != '\n') word += line[i + 1];
            ++i;
            inWord = true;
        } else if (c == '#' && !inWord) {
            break;  // a comment to the end of the line, as in the shell
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words->push_back(word);
    // On false, words may already hold what came before the open quote, so callers must not use it
    // then.
    return !words->empty();
}

std::string FileUri(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        // With a null buffer getcwd allocates the result, which is why it is freed here.
        char* here = getcwd(nullptr, 0);
        if (here) {
            absolute = std::string(here) + "/" + absolute;
            free(here);
        }
    }
    static const char kKept[] = "-._~!$&'()*+,;=:@/";
    std::string uri = "file://";
    for (const unsigned char c : absolute) {
        // The test of c itself is needed because strchr also finds the string's terminating zero.
        if (isalnum(c) || (c && strchr(kKept, c))) {
            uri += char(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // The name it's becomes 'it'\''s': the quote is closed, an escaped ' added and the quote
    // opened again.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

static std::string SafeFileName(const std::string& path) {
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

// A field's text as the line around it needs it, so that once the line is
// split the word holds the field quoted for a shell: quoted as it is where
// the line has no quotes, with \ " $ ` escaped inside the entry's "...",
// and outside the entry's '...' (closed and opened again) byte by byte.
static std::string FieldText(const std::string& field, char quote) {
    // For the field a b, a bare %i gives the word a b once split, while sh -c "conv %i" gives conv
    // 'a b', whose quotes are left for the inner shell to take off.
    const std::string quoted = ShellQuote(field);
    if (quote == 0) return quoted;
    std::string text = quote == '\'' ? "'" : "";
    for (const char c : quoted) {
        if (quote == '\'' || strchr("\\\"$`", c)) text += '\\';
        text += c;
    }
    return quote == '\'' ? text + "'" : text;
}

bool ExpandExec(const std::string& exec, int size, const std::string& input,
                const std::string& output, std::vector<std::string>* words) {
    std::string line;
    char quote = 0;  // the entry's quote the line is in: ', " or none
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // An escaped character is copied together with its backslash, so an escaped quote does not
        // change the state and an escaped % starts no field. Inside '...' a backslash is an
        // ordinary character.
        if (c == '\\' && quote != '\'' && i + 1 < exec.size()) {
            line += c;
            line += exec[++i];
            continue;
        }
        // A quote of the other kind inside an open one is plain text and leaves the state alone.
        if ((c == '\'' || c == '"') && (quote == 0 || quote == c)) quote = quote ? 0 : c;
        // A lone % at the end of the line is kept as it stands.
        if (c != '%' || i + 1 == exec.size()) {
            line += c;
            continue;
        }
        switch (exec[++i]) {
            case 's':
                line += std::to_string(size);
                break;
            case 'u':
                line += FieldText(FileUri(input), quote);
                break;
            case 'i':
                line += FieldText(SafeFileName(input), quote);
                break;
            case 'o':
                line += FieldText(SafeFileName(output), quote);
                break;
            case '%':
                line += '%';
                break;
            default:
                return false;  // a field this host cannot fill
        }
    }
    return SplitCommandLine(line, words);
}

std::vector<std::string> ThumbnailerFolders() {
    std::vector<std::string> roots;
    const char* home = getenv("XDG_DATA_HOME");
    // A variable set to the empty string counts as unset, here and for XDG_DATA_DIRS below.
    if (home && *home) {
        roots.push_back(home);
    } else if (const char* user = getenv("HOME")) {
        roots.push_back(std::string(user) + "/.local/share");
    }
    const char* dirs = getenv("XDG_DATA_DIRS");
    std::stringstream system(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string folder; std::getline(system, folder, ':');)
        if (!folder.empty()) roots.push_back(folder);
    for (std::string& root : roots) root += "/thumbnailers";
    return roots;
}

std::vector<ThumbnailerEntry> OtherThumbnailers(const std::vector<std::string>& folders,
                                                const std::string& mimeType) {
    std::vector<ThumbnailerEntry> found;
    for (const std::string& folder : folders) {
        DIR* listing = opendir(folder.c_str());
        if (!listing) continue;
        while (const dirent* item = readdir(listing)) {
            const std::string name = item->d_name;
            const std::string suffix = ".thumbnailer";
            // The <= also leaves out a file named just ".thumbnailer", which has no name before
            // the suffix.
            if (name.size() <= suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
                name == "vellum.thumbnailer")
                continue;
            ThumbnailerEntry entry;
            entry.path = folder + "/" + name;
            std::string text;
            if (!ReadText(entry.path, &text) || !ParseThumbnailerEntry(text, &entry)) continue;
            bool listed = false;
            for (const std::string& type : entry.mimeTypes) listed |= type == mimeType;
            if (!listed) continue;
            // TryExec is optional: an empty one is no reason to drop the entry, but one that names
            // no program is.
            if (!entry.tryExec.empty() && FindProgram(entry.tryExec).empty()) continue;
            const std::string program = FindProgram(entry.exec[0]);
            // Leaving out this very executable, under whatever entry name, keeps the file from
            // being handed straight back to it.
            if (program.empty() || SameFile(program, "/proc/self/exe")) continue;
            found.push_back(entry);
        }
        closedir(listing);
    }
    return found;
}
