// The OpenSSL hashed directory: every item under the name that OpenSSL's
// directory lookup finds it by. The directory's path is a symbolic link to
// its current generation, a folder beside it; a new generation is made
// complete, then the link is renamed over to it, so that a lookup finds the
// old set or the new one, never a part.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "trust_files.h"
#include "trust_set.h"

namespace tool {

struct HashedFile {
    std::string name;
    std::string text;
};

// The files of the directory for the items, in their order, named as
// `openssl rehash` names them: HASH.N for a certificate and HASH.rN for a
// revocation list, N counting from 0 among items of the same kind and hash;
// an item whose text came before (the same certificate or list) gets no file.
std::vector<HashedFile> hashed_files(const std::vector<TrustItem> &items);

// A generation of the directory: the folder that the directory's link names.
struct Generation {
    std::string folder;  // the path of the folder that holds the generation and the link
    std::string name;    // in that folder; "" for none
    std::map<std::string, PublishedText> files;
    bool as_published = false;  // a folder of root's, 0755, holding regular files only
};

// The subject hashes of the certificates published in the directory `path`
// now, by their texts, as their names give them; `generation` gets what was
// read, for the publish that follows.
KnownHashes published_hashes(const std::string &path, Generation &generation);

// Publishes the files as the directory `path`; `written` tells whether
// anything had to change. Files that a new generation has in common with the
// current one are hard links to the same file, not written again. The
// current generation is read again unless it is `read_before`. False, with
// the reason; the published directory then stays as it was.
bool publish_hashed_directory(const std::string &path, const std::vector<HashedFile> &files,
                              const Generation &read_before, bool &written, std::string &why);

}  // namespace tool
