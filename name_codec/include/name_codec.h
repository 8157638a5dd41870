/*
 * The name codec: turns a certificate id into the name under which the key
 * files store it, and a stored name back into the id. A device may supply
 * its own codec with this interface at build time.
 */
#ifndef NAME_CODEC_H
#define NAME_CODEC_H

#include <glib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Newly allocated stored name of an id (g_free); never NULL for a non-NULL id. */
gchar *name_codec_encode(const char *id);
/* Newly allocated id of a stored name (g_free), or NULL when no id encodes to it. */
gchar *name_codec_decode(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* NAME_CODEC_H */
