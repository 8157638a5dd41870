// The commands of cert-util. Each takes its own name as argv[0] and returns
// the exit status.
#pragma once

namespace tool {

int run_install(int argc, char **argv);
int run_import(int argc, char **argv);
int run_list(int argc, char **argv);
int run_show(int argc, char **argv);
int run_export(int argc, char **argv);
int run_remove(int argc, char **argv);
int run_check(int argc, char **argv);
int run_verify(int argc, char **argv);
int run_paths(int argc, char **argv);

}  // namespace tool
