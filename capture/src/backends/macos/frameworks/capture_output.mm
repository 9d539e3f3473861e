#include "capture_output.hpp"

#import <ScreenCaptureKit/ScreenCaptureKit.h>
#import <objc/message.h>
#import <objc/runtime.h>

#include <cstddef>
#include <mutex>

#include "framework_objects.hpp"
#include "sample_buffer.hpp"

namespace tessorin::capture::sck::frameworks {
namespace {

constexpr const char* kClassName = "TessorinCaptureOutput";
constexpr const char* kHandlerIvar = "ivars";
constexpr const char* kDropFlagIvar = "drop_flag";

// The registered class and where its instance variables sit in an instance.
struct OutputClass {
  Class cls = Nil;
  std::ptrdiff_t handler_offset = 0;
  std::ptrdiff_t drop_flag_offset = 0;
};

OutputClass output_class_storage;

unsigned char* instance_bytes(__unsafe_unretained id self) { return static_cast<unsigned char*>((__bridge void*)self); }

StreamOutputHandler*& handler_slot(__unsafe_unretained id self) {
  return *reinterpret_cast<StreamOutputHandler**>(instance_bytes(self) + output_class_storage.handler_offset);
}

unsigned char& drop_flag(__unsafe_unretained id self) {
  return *(instance_bytes(self) + output_class_storage.drop_flag_offset);
}

// dealloc: destroys the handler (and with it the session's sink), then NSObject's dealloc.
void output_dealloc(__unsafe_unretained id self, SEL command) {
  @autoreleasepool {
    if (drop_flag(self) != 0) {
      delete handler_slot(self);
      handler_slot(self) = nullptr;
      drop_flag(self) = 0;
    }
  }
  struct objc_super parent = {self, [NSObject class]};
  reinterpret_cast<void (*)(struct objc_super*, SEL)>(objc_msgSendSuper)(&parent, command);
}

// stream:didOutputSampleBuffer:ofType:, on the stream's sample queue.
void output_did_output_sample(__unsafe_unretained id self, SEL, __unsafe_unretained SCStream*, CMSampleBufferRef sample,
                              SCStreamOutputType type) {
  @autoreleasepool {
    StreamOutputHandler* handler = drop_flag(self) != 0 ? handler_slot(self) : nullptr;
    if (handler == nullptr || sample == nullptr || !CMSampleBufferIsValid(sample)) return;
    // Only the two types the port knows; later systems add more (the microphone).
    if (type != SCStreamOutputTypeScreen && type != SCStreamOutputTypeAudio) return;
    const FrameworkSampleBuffer view(sample);
    try {
      handler->did_output_sample_buffer(view, type == SCStreamOutputTypeAudio ? OutputType::Audio : OutputType::Screen);
    } catch (...) {
      // Out of memory while copying: the sample is dropped; nothing may unwind into the framework.
    }
  }
}

// stream:didStopWithError:, on a framework queue.
void output_did_stop(__unsafe_unretained id self, SEL, __unsafe_unretained SCStream*,
                     __unsafe_unretained NSError* error) {
  @autoreleasepool {
    StreamOutputHandler* handler = drop_flag(self) != 0 ? handler_slot(self) : nullptr;
    if (handler == nullptr) return;
    try {
      handler->did_stop_with_error(ns_error_value(error));
    } catch (...) {
      // As above: the notice is lost rather than unwinding into the framework.
    }
  }
}

// The type encoding the protocol declares for one of its optional instance methods.
const char* protocol_method_types(Protocol* protocol, SEL selector, const char* fallback) {
  if (protocol == nil) return fallback;
  const struct objc_method_description description = protocol_getMethodDescription(protocol, selector, NO, YES);
  return description.types != nullptr ? description.types : fallback;
}

// objc_allocateClassPair … objc_registerClassPair, once per process.
OutputClass register_output_class() {
  Class cls = objc_allocateClassPair([NSObject class], kClassName, 0);
  if (cls == Nil) return {};  // a class of that name already exists
  // Referenced here so that the runtime knows the protocols even if nothing else loaded them.
  Protocol* output_protocol = @protocol(SCStreamOutput);
  Protocol* delegate_protocol = @protocol(SCStreamDelegate);
  const SEL dealloc_selector = sel_registerName("dealloc");
  const SEL sample_selector = @selector(stream:didOutputSampleBuffer:ofType:);
  const SEL stop_selector = @selector(stream:didStopWithError:);

  class_addMethod(cls, dealloc_selector, reinterpret_cast<IMP>(output_dealloc), "v@:");
  if (Protocol* ns_object = objc_getProtocol("NSObject")) class_addProtocol(cls, ns_object);
  if (output_protocol != nil) class_addProtocol(cls, output_protocol);
  class_addMethod(cls, sample_selector, reinterpret_cast<IMP>(output_did_output_sample),
                  protocol_method_types(output_protocol, sample_selector, "v@:@^{opaqueCMSampleBuffer=}q"));
  if (delegate_protocol != nil) class_addProtocol(cls, delegate_protocol);
  class_addMethod(cls, stop_selector, reinterpret_cast<IMP>(output_did_stop),
                  protocol_method_types(delegate_protocol, stop_selector, "v@:@@"));
  const bool ivars_added = class_addIvar(cls, kHandlerIvar, sizeof(StreamOutputHandler*),
                                         alignof(StreamOutputHandler*) == 8 ? 3 : 2, "^v") &&
                           class_addIvar(cls, kDropFlagIvar, sizeof(unsigned char), 0, "C");
  if (!ivars_added) {
    objc_disposeClassPair(cls);
    return {};
  }
  objc_registerClassPair(cls);

  Ivar handler_ivar = class_getInstanceVariable(cls, kHandlerIvar);
  Ivar drop_flag_ivar = class_getInstanceVariable(cls, kDropFlagIvar);
  if (handler_ivar == nullptr || drop_flag_ivar == nullptr) return {};  // registered, but unusable
  return OutputClass{cls, ivar_getOffset(handler_ivar), ivar_getOffset(drop_flag_ivar)};
}

const OutputClass& output_class() {
  static std::once_flag registered;
  std::call_once(registered, [] { output_class_storage = register_output_class(); });
  return output_class_storage;
}

}  // namespace

id make_capture_output(std::unique_ptr<StreamOutputHandler> handler) {
  @autoreleasepool {
    const OutputClass& registered = output_class();
    if (registered.cls == Nil) return nil;
    id output = [registered.cls alloc];
    if (output == nil) return nil;
    handler_slot(output) = handler.release();
    drop_flag(output) = 1;
    return [output init];
  }
}

}  // namespace tessorin::capture::sck::frameworks
