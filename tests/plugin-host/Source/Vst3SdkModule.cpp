// SPDX-License-Identifier: AGPL-3.0-or-later
// The VST3 SDK's own module loader (VST3::Hosting::Module and its plain
// factory wrapper). JUCE's VST3 hosting already compiles the rest of the
// SDK's hosting classes into this program (the host application, the
// interface support, the string conversions); these two files it leaves out,
// so they are compiled here, with the settings JUCE compiles the SDK with.

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion",
                                     "-Wformat",
                                     "-Wformat=",
                                     "-Wdeprecated-declarations",
                                     "-Wextra-semi",
                                     "-Wmissing-field-initializers",
                                     "-Wnon-virtual-dtor",
                                     "-Wshadow",
                                     "-Wshadow-field",
                                     "-Wsign-compare",
                                     "-Wsign-conversion",
                                     "-Wswitch-default",
                                     "-Wunused-function",
                                     "-Wunused-parameter",
                                     "-Wzero-as-null-pointer-constant")

#undef DEVELOPMENT
#define DEVELOPMENT 0

#include <public.sdk/source/vst/hosting/module.cpp>
#include <public.sdk/source/vst/hosting/module_linux.cpp>

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
