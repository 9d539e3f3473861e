// Shared by the Objective-C++ adapter files only.
#pragma once

#import <Foundation/Foundation.h>

#include <memory>

#include "../port/stream.hpp"

namespace tessorin::capture::sck::frameworks {

// A new instance of TessorinCaptureOutput (registered at run time on first use) that owns
// `handler` and destroys it in its dealloc. Nil, with the handler destroyed at once, when the
// runtime refused the class because one of that name already exists in the process (a second
// copy of the addon): no stream can then be started, and nothing else is affected.
id make_capture_output(std::unique_ptr<StreamOutputHandler> handler);

}  // namespace tessorin::capture::sck::frameworks
