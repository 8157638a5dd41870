// The certificate sets as the commands use them: the set file read together
// with the store's certificates, each set resolved to what it deploys or
// refused, the deployments that follow a change of a certificate, and the
// audit's view of the sets. Everything here runs under the StoreLock: shared
// to look, exclusive to change.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "certificate_files.h"
#include "exit_status.h"
#include "set_deployment.h"
#include "set_file.h"
#include "set_rules.h"

namespace tool {

class Sets {
public:
    // Reads the set file and the certificates of the store. False, with
    // the reason, when either cannot be read.
    bool load(std::string &why) { return read_file(why) && read_store_certificates(why); }
    // The two halves of load(): the set file alone tells which sets a change
    // concerns, and the store is read only where one does.
    bool read_file(std::string &why);
    bool read_store_certificates(std::string &why);

    SetFile &file() { return file_; }
    const SetFile &file() const { return file_; }
    const StoreFolders &folders() const { return folders_; }

    struct Resolution {
        int status = kExitOk;  // kExitRefused, or kExitUnknownId for ids that are not installed
        std::string refusal;
        Deployment deployment{};
        explicit operator bool() const { return status == kExitOk; }
    };
    // What a set deploys, or why it is refused: a `problem` of its group, a
    // broken rule, a directory shared with another set of the file, an
    // unknown account or id. `former` is the set that it changes, if any.
    Resolution resolve(const CertificateSet &set, const std::string &problem = "",
                       const CertificateSet *former = nullptr) const;
    Resolution resolve(const SetFile::Entry &entry) const { return resolve(entry.set, entry.problem); }

    // What a deployment tells besides its failures: everything on standard
    // output (a command of the sets), a change on standard error (a
    // deployment that follows another command), or nothing (a repair).
    enum class Telling { everything, changes, nothing };

    // Deploys a resolved set, says what it did as `telling` asks, and tells
    // the hooks "@NAME" when anything changed. Reports a failure and returns
    // the exit status.
    int deploy(const CertificateSet &set, const Resolution &resolution, Telling telling) const;

    // Takes a set's deployment away, and says so; only from a directory
    // that keeps the rules and that no other set of the file shares. Tells
    // the hooks "@NAME" when anything changed. Reports a failure and returns
    // the exit status.
    int undeploy(const CertificateSet &set) const;

private:
    StoreFolders folders_;
    SetFile file_;
    std::map<std::string, std::string> pem_by_id_;  // every installed certificate
};

// Notes, for deploy_noted_sets(), a certificate that a command changed and a
// set that it changed.
void note_certificate_changed(const std::string &id);
void note_set_changed(const std::string &name);

// Deploys again every set that was noted or that uses a noted certificate;
// for the dispatcher, after a change and under the same lock. Reports every
// failure and returns the exit status.
int deploy_noted_sets();

// Before a removal of `id`: the sets that use it refuse it (exit status 2,
// naming them), unless `force`, which takes it out of them and notes them.
// Reports a failure and returns the exit status.
int release_from_sets(const std::string &id, bool force);

// The audit's findings about the sets, for 'check': a set file that does not
// read, sets that are refused, deployments that differ from the store.
// Those that a deployment mends carry it as their repair.
struct SetFinding {
    std::string kind, subject, detail;
    std::function<bool()> repair;
};
std::vector<SetFinding> audit_sets();

}  // namespace tool
