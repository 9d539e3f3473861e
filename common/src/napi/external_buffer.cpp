#include "external_buffer.hpp"

#include <cstdint>

#include "js_values.hpp"

namespace tessorin::napi {
namespace {

napi_status create_external(napi_env env, std::size_t size, std::uint8_t* data, BytesLender* lender,
                            napi_value* result) {
#if defined(TESSORIN_REFUSE_EXTERNAL_BUFFERS)
  // Test build: behave like a host that forbids external memory.
  (void)env, (void)size, (void)data, (void)lender, (void)result;
  return static_cast<napi_status>(kStatusNoExternalBuffersAllowed);
#else
  // The engine counts an external Buffer's bytes as external memory by itself (it sizes its
  // collections by them), so they are not reported again with napi_adjust_external_memory, which
  // would count every frame twice. The size rides along as the finaliser's hint: the memory goes
  // back with the size it came with. Lent bytes go back to their lender, the finaliser's hint.
  if (lender != nullptr) {
    auto give_back_lent = [](napi_env, void*, void* hint) { static_cast<BytesLender*>(hint)->bytes_returned(); };
    return napi_create_external_buffer(env, size, data, give_back_lent, lender, result);
  }
  auto give_back = [](napi_env, void* bytes, void* hint) {
    ByteBuffer::free_released(bytes, reinterpret_cast<std::uintptr_t>(hint));
  };
  return napi_create_external_buffer(env, size, data, give_back, reinterpret_cast<void*>(std::uintptr_t{size}), result);
#endif
}

}  // namespace

Result<napi_value, HostError> buffer_from_bytes(napi_env env, ByteBuffer bytes) {
  napi_value buffer = nullptr;
  if (bytes.empty()) {
    napi_status status = napi_create_buffer(env, 0, nullptr, &buffer);
    if (status != napi_ok) return status_error(env, status, "Creating a Buffer");
    return buffer;
  }
  napi_status status = create_external(env, bytes.size(), bytes.data(), bytes.lender(), &buffer);
  if (status == napi_ok) {
    bytes.release();  // now given back by the Buffer's finaliser
    return buffer;
  }
  if (status != static_cast<napi_status>(kStatusNoExternalBuffersAllowed)) {
    return status_error(env, status, "Creating an external Buffer");
  }
  status = napi_create_buffer_copy(env, bytes.size(), bytes.data(), nullptr, &buffer);
  if (status != napi_ok) return status_error(env, status, "Copying into a Buffer");
  return buffer;  // `bytes` frees its memory on return
}

void collect_dropped_buffers(napi_env env) {
  // Twice the engine's soft limit for external memory growth (64 MiB), far below its hard limit.
  constexpr std::int64_t kPassingReport = std::int64_t{128} << 20;
  std::int64_t ignored = 0;
  if (napi_adjust_external_memory(env, kPassingReport, &ignored) == napi_ok) {
    napi_adjust_external_memory(env, -kPassingReport, &ignored);
  }
}

}  // namespace tessorin::napi
