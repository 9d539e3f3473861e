#pragma once

#include <node_api.h>

#include <cstddef>

#include "errors.hpp"
#include "napi/js_errors.hpp"
#include "napi/strong_reference.hpp"
#include "result.hpp"

namespace tessorin::napi {

// A Float64Array kept alive by a strong reference, with its numbers writable from C++: the
// addon fills it and hands the same array to JavaScript again and again, so passing numbers
// makes no value per number. JavaScript thread only, like the reference.
class KeptFloat64Array {
 public:
  KeptFloat64Array() = default;

  // A new array of `size` numbers, all 0.
  static Result<KeptFloat64Array, HostError> make(napi_env env, std::size_t size) {
    void* data = nullptr;
    napi_value buffer = nullptr;
    napi_status status = napi_create_arraybuffer(env, size * sizeof(double), &data, &buffer);
    napi_value array = nullptr;
    if (status == napi_ok) status = napi_create_typedarray(env, napi_float64_array, size, buffer, 0, &array);
    if (status != napi_ok) return status_error(env, status, "Making a Float64Array");
    TESSORIN_TRY(kept, StrongReference::to(env, array));
    return KeptFloat64Array(std::move(kept), static_cast<double*>(data), size);
  }

  bool empty() const { return reference_.empty(); }
  std::size_t size() const { return size_; }
  // Its numbers; the array's memory never moves while it is kept.
  double* data() const { return data_; }
  // The array; null when empty or on failure.
  napi_value value() const { return reference_.value(); }

 private:
  KeptFloat64Array(StrongReference reference, double* data, std::size_t size)
      : reference_(std::move(reference)), data_(data), size_(size) {}

  StrongReference reference_;
  double* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tessorin::napi
