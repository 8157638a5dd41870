// The OpenSSL hashed directory: every item under the name that OpenSSL's
// directory lookup finds it by. The directory's path is a symbolic link to
// its current generation, a folder beside it; a new generation is made
// complete, then the link is renamed over to it, so that a lookup finds the
// old set or the new one, never a part.
#pragma once

#include <string>
#include <vector>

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

// The subject hashes of the certificates published in the directory `path`
// now, by their texts, as their names give them.
KnownHashes published_hashes(const std::string &path);

// Publishes the files as the directory `path`; `written` tells whether
// anything had to change. Files that a new generation has in common with the
// current one are hard links to the same file, not written again. False,
// with the reason; the published directory then stays as it was.
bool publish_hashed_directory(const std::string &path, const std::vector<HashedFile> &files, bool &written,
                              std::string &why);

}  // namespace tool
