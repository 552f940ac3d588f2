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
    std::vector<std::string> items(1);
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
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
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The program a word names, found as GLib's g_find_program_in_path finds it;
// empty when there is none.
std::string FindProgram(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
    const char* path = getenv("PATH");
    std::stringstream folders(path ? path : "/bin:/usr/bin:.");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return "";
}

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
            inGroup = trimmed == "[Thumbnailer Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        if (key == "TryExec") {
            entry->tryExec = KeyFileValue(value, false)[0];
        } else if (key == "Exec") {
            haveExec = SplitCommandLine(KeyFileValue(value, false)[0], &entry->exec);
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
    return !words->empty();
}

std::string FileUri(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char* here = getcwd(nullptr, 0);
        if (here) {
            absolute = std::string(here) + "/" + absolute;
            free(here);
        }
    }
    static const char kKept[] = "-._~!$&'()*+,;=:@/";
    std::string uri = "file://";
    for (const unsigned char c : absolute) {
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

std::vector<std::string> ExpandExec(const std::vector<std::string>& exec, int size,
                                    const std::string& input, const std::string& output) {
    std::vector<std::string> words;
    for (const std::string& word : exec) {
        std::string expanded;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                expanded += word[i];
                continue;
            }
            switch (word[++i]) {
                case 's':
                    expanded += std::to_string(size);
                    break;
                case 'u':
                    expanded += FileUri(input);
                    break;
                case 'i':
                    expanded += input;
                    break;
                case 'o':
                    expanded += output;
                    break;
                case '%':
                    expanded += '%';
                    break;
                default:
                    break;
            }
        }
        words.push_back(expanded);
    }
    return words;
}

std::vector<std::string> ThumbnailerFolders() {
    std::vector<std::string> roots;
    const char* home = getenv("XDG_DATA_HOME");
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
            if (!entry.tryExec.empty() && FindProgram(entry.tryExec).empty()) continue;
            const std::string program = FindProgram(entry.exec[0]);
            if (program.empty() || SameFile(program, "/proc/self/exe")) continue;
            found.push_back(entry);
        }
        closedir(listing);
    }
    return found;
}

HandOverResult HandOver(const std::string& input, const std::string& output, int size) {
    HandOverResult result;
    if (getenv(kHandedOverVariable)) return result;
    for (const ThumbnailerEntry& entry : OtherThumbnailers(ThumbnailerFolders(), kHandOverType)) {
        result.tried = true;
        std::vector<std::string> words = ExpandExec(entry.exec, size, input, output);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        // Everything the child needs is made before the fork: between fork
        // and exec it only calls what a child of a threaded process may.
        std::vector<std::string> variables = {std::string(kHandedOverVariable) + "=1"};
        for (char** variable = environ; *variable; ++variable) {
            if (strncmp(*variable, kHandedOverVariable, strlen(kHandedOverVariable)) != 0 ||
                (*variable)[strlen(kHandedOverVariable)] != '=')
                variables.push_back(*variable);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(&variable[0]);
        envp.push_back(nullptr);
        const std::string failed =
            Printable(input) + ": thumbnail: " + entry.path + ": " + argv[0] + ": ";
        fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) {
            result.said += Printable(input) + ": thumbnail: " + entry.path +
                           ": fork: " + strerror(errno) + "\n";
            continue;
        }
        if (child == 0) {
            execvpe(argv[0], argv.data(), envp.data());
            const char* reason = strerror(errno);
            if (write(STDERR_FILENO, failed.data(), failed.size()) < 0 ||
                write(STDERR_FILENO, reason, strlen(reason)) < 0 ||
                write(STDERR_FILENO, "\n", 1) < 0) {
            }
            _exit(127);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            result.status = 0;
            result.said.clear();
            return result;
        }
        result.said +=
            Printable(input) + ": thumbnail: handed to " + entry.path + ", which " +
            (WIFSIGNALED(status) ? "died of signal " + std::to_string(WTERMSIG(status))
                                 : "failed (exit " + std::to_string(WEXITSTATUS(status)) + ")") +
            "\n";
    }
    return result;
}
