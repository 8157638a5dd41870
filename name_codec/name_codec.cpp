// Placeholder until the codec lands: the identity, which is not yet safe.
#include "name_codec.h"

extern "C" {
gchar *name_codec_encode(const char *id) { return g_strdup(id); }
gchar *name_codec_decode(const char *name) { return g_strdup(name); }
}
