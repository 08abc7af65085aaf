/*
 * Turns a resolved open request into a stream. An opener asks the backend for the raw stream, then
 * passes it through ChainTransforms. That template calls each transform's wrap method from the
 * last named to the first, so the first-named transform ends up outermost. The four access modes
 * differ only in which backend open and which wrap method they call; each is adapted by a lambda.
 * The memory-map opener skips chaining and refuses any context that has transforms.
 */
#include "podvault/file/open_context.h"

#include <algorithm>
#include <utility>

#include "util/task/status_macros.h"

namespace podvault {

using search_common::vorpex_uri::Uri;

// The storage, backend and transform list are kept as pointers. Only the URI is owned.
OpenContext::OpenContext(const FileStorage* file_storage, const Backend* backend,
                         const std::vector<const Transform*>* transforms, Uri uri)
    : file_storage_(file_storage),
      backend_(backend),
      transforms_(transforms),
      uri_(std::move(uri)) {}

// For transforms {a, b}, layers starts as [backend]. b wraps first, giving [backend, b], then a
// gives [backend, b, a], and the reversal returns [a, b, backend]. transforms_ must point to a
// vector, because it is dereferenced without a check.
template <typename Stream, typename WrapFunction>
absl::StatusOr<std::vector<Stream*>> OpenContext::ChainTransforms(std::unique_ptr<Stream> stream,
                                                                  std::unique_ptr<Stream>* result,
                                                                  WrapFunction wrap) const {
  // The backend's raw pointer is taken before ownership moves, and it stays valid because each
  // wrapper takes over the stream it wraps.
  std::vector<Stream*> layers = {stream.get()};
  std::unique_ptr<Stream> current = std::move(stream);
  for (auto it = transforms_->rbegin(); it != transforms_->rend(); ++it) {
    std::unique_ptr<Stream> wrapped;
    // On failure, the function returns before *result is assigned, so the caller's pointer is left
    // untouched.
    RETURN_IF_ERROR(wrap(**it, uri_, std::move(current), &wrapped));
    current = std::move(wrapped);
    layers.push_back(current.get());
  }
  *result = std::move(current);
  std::reverse(layers.begin(), layers.end());
  return layers;
}

// Each mode adapts its own Transform wrap method to the common wrap signature, so that one
// template serves all four modes.
absl::StatusOr<std::vector<InputStream*>> OpenContext::ChainTransformsForRead(
    std::unique_ptr<InputStream> stream, std::unique_ptr<InputStream>* result) const {
  return ChainTransforms(std::move(stream), result,
                         [](const Transform& transform, const Uri& uri,
                            std::unique_ptr<InputStream> in, std::unique_ptr<InputStream>* out) {
                           return transform.WrapForRead(uri, std::move(in), out);
                         });
}

absl::StatusOr<std::vector<RandomAccessFile*>> OpenContext::ChainTransformsForRandomRead(
    std::unique_ptr<RandomAccessFile> stream, std::unique_ptr<RandomAccessFile>* result) const {
  return ChainTransforms(
      std::move(stream), result,
      [](const Transform& transform, const Uri& uri, std::unique_ptr<RandomAccessFile> in,
         std::unique_ptr<RandomAccessFile>* out) {
        return transform.WrapForRandomRead(uri, std::move(in), out);
      });
}

absl::StatusOr<std::vector<OutputStream*>> OpenContext::ChainTransformsForWrite(
    std::unique_ptr<OutputStream> stream, std::unique_ptr<OutputStream>* result) const {
  return ChainTransforms(std::move(stream), result,
                         [](const Transform& transform, const Uri& uri,
                            std::unique_ptr<OutputStream> in, std::unique_ptr<OutputStream>* out) {
                           return transform.WrapForWrite(uri, std::move(in), out);
                         });
}

absl::StatusOr<std::vector<OutputStream*>> OpenContext::ChainTransformsForAppend(
    std::unique_ptr<OutputStream> stream, std::unique_ptr<OutputStream>* result) const {
  return ChainTransforms(std::move(stream), result,
                         [](const Transform& transform, const Uri& uri,
                            std::unique_ptr<OutputStream> in, std::unique_ptr<OutputStream>* out) {
                           return transform.WrapForAppend(uri, std::move(in), out);
                         });
}

namespace {

// Opens with `open` and chains with `chain`, keeping only the outermost stream.
template <typename Stream, typename OpenFunction, typename ChainFunction>
absl::StatusOr<std::unique_ptr<Stream>> OpenAndChain(const OpenContext& context, OpenFunction open,
                                                     ChainFunction chain) {
  // A backend failure returns here, before any transform is called.
  ASSIGN_OR_RETURN(std::unique_ptr<Stream> stream, open(*context.backend(), context.uri()));
  std::unique_ptr<Stream> result;
  // The layer list is dropped; only the status is checked, and only the outermost stream is kept.
  RETURN_IF_ERROR(chain(context, std::move(stream), &result).status());
  return result;
}

}  // namespace

absl::StatusOr<std::unique_ptr<InputStream>> ReadStreamOpener::Open(
    const OpenContext& context) const {
  // Read mode pairs the backend's OpenForRead with ChainTransformsForRead. The other stream
  // openers follow the same pattern with their own mode.
  return OpenAndChain<InputStream>(
      context, [](const Backend& backend, const Uri& uri) { return backend.OpenForRead(uri); },
      [](const OpenContext& c, std::unique_ptr<InputStream> s, std::unique_ptr<InputStream>* r) {
        return c.ChainTransformsForRead(std::move(s), r);
      });
}

absl::StatusOr<std::unique_ptr<RandomAccessFile>> RandomAccessFileOpener::Open(
    const OpenContext& context) const {
  return OpenAndChain<RandomAccessFile>(
      context,
      [](const Backend& backend, const Uri& uri) { return backend.OpenForRandomRead(uri); },
      [](const OpenContext& c, std::unique_ptr<RandomAccessFile> s,
         std::unique_ptr<RandomAccessFile>* r) {
        return c.ChainTransformsForRandomRead(std::move(s), r);
      });
}

absl::StatusOr<std::unique_ptr<OutputStream>> WriteStreamOpener::Open(
    const OpenContext& context) const {
  return OpenAndChain<OutputStream>(
      context, [](const Backend& backend, const Uri& uri) { return backend.OpenForWrite(uri); },
      [](const OpenContext& c, std::unique_ptr<OutputStream> s, std::unique_ptr<OutputStream>* r) {
        return c.ChainTransformsForWrite(std::move(s), r);
      });
}

absl::StatusOr<std::unique_ptr<OutputStream>> AppendStreamOpener::Open(
    const OpenContext& context) const {
  return OpenAndChain<OutputStream>(
      context, [](const Backend& backend, const Uri& uri) { return backend.OpenForAppend(uri); },
      [](const OpenContext& c, std::unique_ptr<OutputStream> s, std::unique_ptr<OutputStream>* r) {
        return c.ChainTransformsForAppend(std::move(s), r);
      });
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> ReadOnlyMemoryRegionOpener::Open(
    const OpenContext& context) const {
  // The check comes before the backend is touched, so a refused request opens nothing.
  if (context.HasTransforms()) {
    return absl::UnavailableError("Transforms incompatible with memory regions");
  }
  // With no transforms, the backend's mapping is returned unwrapped.
  return context.backend()->OpenForReadOnlyMemoryMap(context.uri());
}

}  // namespace podvault
