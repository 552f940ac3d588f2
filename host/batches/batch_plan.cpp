// SPDX-License-Identifier: MIT
// Batches: where the outputs go, settled before anything is written.

#include "host/batches/batch_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/files/file_system.h"

namespace {

// Works out the name of each output and finds the clashes before a batch starts. OutputNames makes
// one output for each input, and the two lists stay parallel from then on. OutputProblems compares
// them by file identity, through Place for files that may not exist yet. PrepareOutputs prints
// what was found and makes the output folder only when nothing stands in the way.
size_t LastSlash(const std::string& path) { return path.find_last_of("/\\"); }

// The last component without its last extension: "in/a.tar.eps" gives "a.tar". A leading dot
// starts a name rather than an extension, so ".eps" stays whole.
std::string Stem(const std::string& path) {
    const size_t slash = LastSlash(path);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string WithoutExtension(const std::string& path) {
    const size_t slash = LastSlash(path);
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "v1.2/page" is left alone, as is
    // "in/.eps", whose dot starts the name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return path;
    }
    return path.substr(0, dot);
}

// The name as the folder's file system tells names apart.
std::string FoldedName(const std::string& name) {
#if defined(_WIN32)
    std::wstring wide = Widen(name);
    if (!wide.empty()) CharLowerBuffW(&wide[0], DWORD(wide.size()));
    return Narrow(wide);
#else
    return name;
#endif
}

// Which file a path names, whether or not it exists yet: its folder's
// identity when the folder exists (its spelling otherwise), and its name.
struct Place {
    bool folderKnown;
    FileIdentity folder;
    std::string folderSpelling;
    std::string name;

    // Makes Place a map key; two outputs are the same file when neither orders before the other.
    bool operator<(const Place& other) const {
        return std::tie(folderKnown, folder.device, folder.file, folderSpelling, name) <
               std::tie(other.folderKnown, other.folder.device, other.folder.file,
                        other.folderSpelling, other.name);
    }
};

// Folders are looked up once each: a batch's outputs mostly share one.
Place PlaceOf(const std::string& path, std::map<std::string, FileIdentity>* folders) {
    const size_t slash = LastSlash(path);
    Place place;
    // The slash is kept, so that a file in the root has the folder "/" and not an empty one.
    place.folderSpelling = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const auto known = folders->find(place.folderSpelling);
    // A folder without a known identity is stored as well, so it is not looked up again either.
    place.folder = known != folders->end()
                       ? known->second
                       : (*folders)[place.folderSpelling] = IdentityOfPath(place.folderSpelling);
    place.folderKnown = place.folder.known;
    // With an identity the spelling must not count, or "out/" and "./out/" would pass for two
    // folders.
    if (place.folderKnown) place.folderSpelling.clear();
    place.name = FoldedName(slash == std::string::npos ? path : path.substr(slash + 1));
    return place;
}

// Gives "a", "a and b" or "a, b and c"; nothing for no names.
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

std::vector<std::string> OutputNames(const std::vector<std::string>& inputs,
                                     const std::string& output, bool toFolder,
                                     const std::string& extension) {
    std::vector<std::string> outputs;
    for (const std::string& input : inputs) {
        if (toFolder) {
            std::string folder = output;
            // back() needs a character, so output must not be empty when toFolder is set.
            if (folder.back() != '/' && folder.back() != '\\') folder += '/';
            outputs.push_back(folder + (input == "-" ? "stdin" : Stem(input)) + extension);
        } else if (!output.empty()) {
            // Several inputs would all get this one name here, which OutputProblems then reports
            // as shared.
            outputs.push_back(output);
        } else {
            outputs.push_back(WithoutExtension(input) + extension);
        }
    }
    return outputs;
}

std::vector<std::string> OutputProblems(const std::vector<std::string>& inputs,
                                        const std::vector<std::string>& outputs) {
    std::vector<std::string> problems;
    // The inputs by what they are, so that each output is looked up once
    // rather than against every input.
    std::map<std::pair<uint64_t, uint64_t>, std::vector<size_t>> inputsByIdentity;
    for (size_t k = 0; k < inputs.size(); ++k) {
        // Standard input is identified through descriptor 0, so it too can match an output.
        const FileIdentity identity =
            inputs[k] == "-" ? IdentityOfDescriptor(0) : IdentityOfPath(inputs[k]);
        // One file may be given more than once, under several spellings, so an identity keeps
        // every index that led to it.
        if (identity.known) inputsByIdentity[{identity.device, identity.file}].push_back(k);
    }

    std::map<std::string, FileIdentity> folders;
    std::map<Place, std::vector<size_t>> byPlace;
    std::vector<Place> order;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i] == "-") continue;
        // An output that does not exist yet has no identity and cannot be over an input; it can
        // still share its place with another output.
        const FileIdentity existing = IdentityOfPath(outputs[i]);
        const auto over = existing.known ? inputsByIdentity.find({existing.device, existing.file})
                                         : inputsByIdentity.end();
        if (over != inputsByIdentity.end()) {
            for (const size_t k : over->second)
                problems.push_back(inputs[i] + " would write over the input " + inputs[k]);
        }
        const Place place = PlaceOf(outputs[i], &folders);
        std::vector<size_t>& sharing = byPlace[place];
        // The map sorts by identity, so the order of first appearance is kept apart for the
        // messages.
        if (sharing.empty()) order.push_back(place);
        sharing.push_back(i);
    }
    for (const Place& place : order) {
        const std::vector<size_t>& sharing = byPlace[place];
        if (sharing.size() < 2) continue;
        std::vector<std::string> names;
        for (size_t i : sharing) names.push_back(inputs[i]);
        // Two inputs read "a.eps and b.eps would both be written to out/a.png", three or more
        // "all"; the path is spelled as the first of them has it.
        problems.push_back(Listed(names) + " would " + (names.size() == 2 ? "both" : "all") +
                           " be written to " + outputs[sharing[0]]);
    }
    return problems;
}

int PrepareOutputs(const char* command, const std::vector<std::string>& inputs,
                   const std::vector<std::string>& outputs,
                   const std::vector<PictureFormat>& formats, const std::string& folder) {
    std::vector<std::string> problems = OutputProblems(inputs, outputs);
    // An output over an input is said as such, once.
    for (size_t i = 0; i < outputs.size() && problems.empty(); ++i) {
        // Reached only while no problem is known. formats is indexed like outputs and must be as
        // long.
        const std::string why = WhyNotReplaced(outputs[i], formats[i]);
        if (!why.empty()) problems.push_back(outputs[i] + " exists and " + why);
    }
    for (const std::string& problem : problems)
        fprintf(stderr, "vellum %s: %s; nothing written\n", command, Printable(problem).c_str());
    // Returns before the folder is made, so a refused batch leaves no new folder behind.
    if (!problems.empty()) return 2;
    if (!folder.empty() && !IsDirectory(folder) && !MakeDirectory(folder)) {
        fprintf(stderr, "vellum %s: cannot make folder %s: %s\n", command,
                Printable(folder).c_str(), ErrorText().c_str());
        return 1;
    }
    return 0;
}
