/*
 * Tells the descriptor registry how the picture viewer's record is laid out: the table gives
 * names, offsets and types, with limits for the numbers. Registration hands over that table, the
 * record's size and the fix-up. The fix-up works directly on a record's memory, so the table and
 * the struct have to agree.
 */
#include "ui/pictureviewer.h"

#include "resources/descmgr.h"
#include "ui/overlaydesc.h"

namespace {

// A fraction of the screen, 0..1.
constexpr DescriptorEntry Fraction(u32 offset, const char* name) {
  return DescRanged(DescFloatEntry(offset, name, 0.0f), 0.0f, 1.0f, 0.002f);
}

// An unlock count, 0..200.
constexpr DescriptorEntry Needed(u32 offset, const char* name) {
  return DescRanged(DescWordEntry(kDescInt, offset, name, 0), 0.0f, 200.0f, 1.0f);
}

// V counts from the start of the record, P from the start of one picture, because those rows
// describe a list item: P(name) is 4, which in pictures[2] lands at 24 + 2 x 40 + 4 = 108.
#define V(field) (u32) offsetof(PictureViewerDesc, field)
#define P(field) (u32) offsetof(PictureViewerPicture, field)

}  // namespace

const DescriptorEntry aPictureViewerDescriptor[kPictureViewerDescEntries] = {
    DescGroupEntry("settings"),
    DescRanged(DescVectorEntry(V(bgColour), "bgcolor", 0.0f, 0.0f, 0.0f), 0.0f, 255.0f, 0.51f),
    Fraction(V(textX), "textx"),
    Fraction(V(textY), "texty"),
    DescEntry(kDescCrc, V(lockedTexture), "lockedtexture"),
    DescListEntry("picture", V(pictures), sizeof(PictureViewerPicture), kPictureViewerMaxPictures, V(pictureCount)),
    DescEntry(kDescCrc, P(texture), "texture"),
    DescEntry(kDescCrc, P(name), "name"),
    Fraction(P(x), "x"),
    Fraction(P(y), "y"),
    Fraction(P(width), "width"),
    Fraction(P(height), "height"),
    DescEntry(kDescCrc, P(unlockWorld), "unlockworld"),
    Needed(P(unlockNumNotes), "unlocknumnotes"),
    Needed(P(unlockNumSheet), "unlocknumsheet"),
    Needed(P(unlockNumKids), "unlocknumkids"),
};

#undef V
#undef P

void PictureViewerDesc_Fixup(void* record) {
  PictureViewerDesc* d = static_cast<PictureViewerDesc*>(record);
  // Scaling twice would leave a stored 255 at about 0.004 instead of 1.
  ScaleOnce(record, d->bgColour, 3);
}

void PictureViewerDesc_Register() {
  DescMgr::RegisterType((int)kPictureViewerDescType, "pictureviewer", nullptr, &PictureViewerDesc_Fixup,
                        (int)sizeof(PictureViewerDesc), aPictureViewerDescriptor, kPictureViewerDescEntries, nullptr);
}
