// The commands of cert-util, one file each; their rows in main.cpp's table
// say how they are called. A command's arguments arrive counted. `prepare`
// checks options and reads outside input before the store lock is taken, so
// that nobody waits for the lock while cert-util waits for its input; `run`
// does the work under the lock that the table asks for. Both return the exit
// status.
#pragma once

#include <glib.h>

#include "options.h"

namespace tool {

extern const GOptionEntry install_options[];
int prepare_install(const Arguments &args);
int run_install(const Arguments &args);

extern const GOptionEntry import_options[];
int prepare_import(const Arguments &args);
int run_import(const Arguments &args);

extern const GOptionEntry list_options[];
int prepare_list(const Arguments &args);
int run_list(const Arguments &args);

extern const GOptionEntry show_options[];
int run_show(const Arguments &args);

int run_export(const Arguments &args);

extern const GOptionEntry remove_options[];
int run_remove(const Arguments &args);

int prepare_replace(const Arguments &args);
int run_replace(const Arguments &args);

extern const GOptionEntry set_add_options[];
int prepare_set_add(const Arguments &args);
int run_set_add(const Arguments &args);
int run_set_remove(const Arguments &args);
extern const GOptionEntry set_list_options[];
int run_set_list(const Arguments &args);
extern const GOptionEntry set_show_options[];
int run_set_show(const Arguments &args);
int run_set_deploy(const Arguments &args);

extern const GOptionEntry check_options[];
int prepare_check(const Arguments &args);
int run_check(const Arguments &args);

extern const GOptionEntry verify_options[];
int prepare_verify(const Arguments &args);
int run_verify(const Arguments &args);

int prepare_crl_install(const Arguments &args);
int run_crl_install(const Arguments &args);

extern const GOptionEntry crl_list_options[];
int run_crl_list(const Arguments &args);

int run_crl_remove(const Arguments &args);

int run_paths(const Arguments &args);

extern const GOptionEntry publish_options[];
int prepare_publish(const Arguments &args);
int run_publish(const Arguments &args);

}  // namespace tool
