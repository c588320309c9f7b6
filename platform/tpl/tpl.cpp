/*
 * Checks a texture palette in place and hands out views of its textures. TPLBind tests the header,
 * then the table's extent, then each image, and returns the caller's own pointer; TPLGet relies on
 * those checks and tests only the palette pointer and the index. Nothing is copied, so the file's
 * bytes must outlive the palette and its descriptors.
 */
#include "platform/tpl/tpl.h"

#include "platform/gx/gx.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"

namespace {
const TPLImageEntry* Entries(const TPLPalette* palette) {
  return reinterpret_cast<const TPLImageEntry*>(reinterpret_cast<const u8*>(palette) + palette->header.tableOffset);
}
}  // namespace

TPLPalette* TPLBind(void* file, u32 size) {
  if (!file || size < sizeof(TPLHeader)) {
    OSReport("TPLBind - %s: a palette of %u bytes is too short\n", ReportFile_Name(), size);
    return nullptr;
  }
  const TPLHeader* h = static_cast<const TPLHeader*>(file);
  if (h->magic != kTPLMagic) {
    OSReport("TPLBind - %s: not a texture palette (magic %08x)\n", ReportFile_Name(), h->magic.get());
    return nullptr;
  }
  // Summed in 64 bits so that a huge count cannot wrap past the test; two textures with the table
  // at 16 end at 48. This must pass before the loop reads an entry.
  const u64 tableEnd = u64(h->tableOffset) + u64(h->count) * sizeof(TPLImageEntry);
  if (tableEnd > size) {
    OSReport("TPLBind - %s: a table of %u textures runs past the palette's %u bytes\n", ReportFile_Name(),
             h->count.get(), size);
    return nullptr;
  }
  TPLPalette* palette = static_cast<TPLPalette*>(file);
  const TPLImageEntry* e = Entries(palette);
  for (u32 i = 0; i < h->count; ++i) {
    const u32 need = GXGetTexBufferSize(e[i].width, e[i].height, e[i].format, 0, 0);
    if (e[i].width == 0 || e[i].height == 0 || e[i].dataSize < need || u64(e[i].dataOffset) + e[i].dataSize > size) {
      OSReport("TPLBind - %s: texture %u (%ux%u, format %u, %u bytes at %u) does not fit the palette's %u bytes\n",
               ReportFile_Name(), i, e[i].width.get(), e[i].height.get(), e[i].format.get(), e[i].dataSize.get(),
               e[i].dataOffset.get(), size);
      return nullptr;
    }
  }
  return palette;
}

// A null palette or an id at or past the count gives an all-zero descriptor.
TPLDescriptor TPLGet(const TPLPalette* palette, u32 id) {
  if (!palette || id >= palette->header.count) return {};
  const TPLImageEntry& e = Entries(palette)[id];
  return {e.width, e.height, e.format, reinterpret_cast<const u8*>(palette) + e.dataOffset, e.dataSize};
}
