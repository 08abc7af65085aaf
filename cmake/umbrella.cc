// The umbrella shared library links every subsystem library whole; this file only gives the
// target a source of its own.
namespace nvotranslate_internal {
int UmbrellaLibraryAnchor() { return 0; }
}  // namespace nvotranslate_internal
