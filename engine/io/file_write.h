// The one way the program puts files on disk. Every writer (the seven data formats, the
// editor, chart images) goes through writeFileAtomically or, when one command writes
// several files, through a FileSet, so that the rules of docs/files-on-disk.md hold for
// all of them: only regular files are replaced, symbolic links are written through,
// permissions and owners are kept, write-protected files are left alone, and a failure
// leaves the old files as they were.
#pragma once

#include "engine/base/status.h"
#include "engine/io/text_sink.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kest {

// What decides how a target may be written: the file found at the path (after following
// symbolic links), the folder that holds it and who the process is.
struct TargetFacts {
    bool exists = false;
    mode_t mode = 0;  // type and permission bits of the file
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 1;

    mode_t folderMode = 0;
    uid_t folderOwner = 0;
    gid_t folderGroup = 0;

    uid_t uid = 0;             // effective user of the process
    std::vector<gid_t> groups;  // effective and supplementary groups of the process
};

enum class WriteMethod {
    Replace,  // write a temporary beside the file and rename it over the file
    InPlace,  // overwrite the existing file itself (its folder is write-protected, or it
              // has other names through hard links)
    Refuse,
};

struct WritePlan {
    WriteMethod method = WriteMethod::Refuse;
    std::string reason;  // why it is refused, as the user reads it
};

// The decision alone, from the permission bits and the identity, never from trying: the
// kernel lets root replace anything, but a file that nobody may write (0444) is an
// archived result that is refused for root too. Root may write what some user may
// write (any write bit), like the kernel's rule for executing.
WritePlan decideWrite(const TargetFacts &facts);

// The hidden temporary written beside a target with this base name (".kest-<hash>.tmp",
// always 26 bytes), so that one left by a killed process is found and removed the next
// time the same file is written.
std::string temporaryNameFor(std::string_view baseName);

// Makes a file's content into the sink it is given, at commit time.
using ContentWriter = std::function<Status(TextSink &)>;

// Files written together: all of them or none. commit() first checks every target and
// writes every new content to its temporary (synced), then puts them in place; if one
// cannot be put in place, those already replaced get their previous content back.
class FileSet {
public:
    struct File {
        std::string path;
        std::string content;
        ContentWriter writer;  // empty for a content given whole
    };

    void add(std::string path, std::string content);
    // A content made while it is written, never held whole (a long column file): what the
    // writer reads must stay unchanged until commit() returns. A failure of the writer
    // fails the commit before any target changes.
    void add(std::string path, ContentWriter writer);
    Status commit();
    // The checks commit() makes before it writes anything (each target may be written, none
    // is named twice), without writing: a command runs them before long work, so that a
    // target it cannot write fails it at once. The contents added may be empty for this.
    Status check() const;

    // Called with the index of each file just before it is put in place; tests use it to
    // make the commit fail half-way.
    void setBeforePlacingForTesting(std::function<void(std::size_t)> hook) { beforePlacing_ = std::move(hook); }

private:
    std::vector<File> files_;
    std::function<void(std::size_t)> beforePlacing_;
};

// Writes the one file that `add` adds to a set of its own. Writers that can also join a
// set use it for their stand-alone form.
template <class Add>
Status writeAlone(Add &&add) {
    FileSet files;
    if (Status added = add(files); !added)
        return added;
    return files.commit();
}

// A set of one. The name is kept from when every write was a rename: a file that can only
// be overwritten in place (see WriteMethod) is not replaced atomically, but is first given
// the room it needs, so that a full disk leaves it as it was.
Status writeFileAtomically(const std::string &path, std::string_view content);

}  // namespace kest
