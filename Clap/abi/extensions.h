/* SPDX-License-Identifier: AGPL-3.0-or-later */
/* CLAP extensions that the 1.1 header set the build finds may lack: each
   extension's ID string and its function tables, declared from the CLAP
   standard's published ABI, and nothing else. Every declaration is guarded by the
   upstream header's own include name, so that a full CLAP include folder
   (FERNWELL_CLAP_INCLUDE_DIR) that brings its own copy wins without a clash. */

#pragma once

#include <clap/plugin.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* The tail: how many samples of output follow silent input. */
#if ! __has_include(<clap/ext/tail.h>)
static const CLAP_CONSTEXPR char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail
{
    /* [main-thread, audio-thread] samples; INT32_MAX for an infinite tail */
    uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail
{
    /* [audio-thread] */
    void (CLAP_ABI* changed) (const clap_host_t* host);
} clap_host_tail_t;
#else
#include <clap/ext/tail.h>
#endif

/* File descriptors watched by the host's event loop. */
#if ! __has_include(<clap/ext/posix-fd-support.h>)
static const CLAP_CONSTEXPR char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum
{
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};

typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support
{
    /* [main-thread] */
    void (CLAP_ABI* on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    /* [main-thread] */
    bool (CLAP_ABI* register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    /* [main-thread] */
    bool (CLAP_ABI* modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    /* [main-thread] */
    bool (CLAP_ABI* unregister_fd) (const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;
#else
#include <clap/ext/posix-fd-support.h>
#endif

/* Messages to the host's log. */
#if ! __has_include(<clap/ext/log.h>)
static const CLAP_CONSTEXPR char CLAP_EXT_LOG[] = "clap.log";

enum
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

typedef int32_t clap_log_severity;

typedef struct clap_host_log
{
    /* [thread-safe] */
    void (CLAP_ABI* log) (const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;
#else
#include <clap/ext/log.h>
#endif

/* Whether the host plays in real time or renders offline. */
#if ! __has_include(<clap/ext/render.h>)
static const CLAP_CONSTEXPR char CLAP_EXT_RENDER[] = "clap.render";

enum
{
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};

typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render
{
    /* [main-thread] */
    bool (CLAP_ABI* has_hard_realtime_requirement) (const clap_plugin_t* plugin);
    /* [main-thread] */
    bool (CLAP_ABI* set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;
#else
#include <clap/ext/render.h>
#endif

#ifdef __cplusplus
}
#endif
