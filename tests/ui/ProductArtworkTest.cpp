/*
 * Checks the artwork drawn for products by painting into images and comparing pixels. A plugin
 * gets a backdrop coloured from its id with a logo or its name on top, while a "reaktor" product
 * gets an embedded picture or a dark placeholder, with a badge over either. The helpers paint one
 * product, count differing pixels and look for bright ones. Many tests paint twice with a single
 * input changed, such as the name or the corner flag, so that any difference can be put down to
 * that input.
 */
#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include "ui/ProductFixtures.h"
#include "ui/Palette.h"
#include "ui/ProductArtwork.h"
#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace pellory
{
namespace
{
// Without explicit sizes the image ends at the area's right and bottom edges, so an area that does
// not start at 0, 0 still fits. Larger sizes leave a transparent margin where a test can look for
// paint outside the area.
juce::Image paintArtwork (const Product& product, juce::Rectangle<float> area, bool roundTop = false,
                          int imageWidth = 0, int imageHeight = 0)
{
    juce::Image image (juce::Image::ARGB, imageWidth > 0 ? imageWidth : (int) area.getRight(),
                       imageHeight > 0 ? imageHeight : (int) area.getBottom(), true);
    juce::Graphics g (image);
    drawProductArtwork (g, product, area, roundTop);
    return image;
}

// A pixel counts once however many channels differ, and a difference equal to the tolerance still
// passes: with tolerance 4, a red value of 100 matches 104 but not 105. Alpha is compared like the
// colours.
int countDifferentPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 0)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pa = a.getPixelAt (x, y), pb = b.getPixelAt (x, y);

            if (std::abs (pa.getRed() - pb.getRed()) > tolerance || std::abs (pa.getGreen() - pb.getGreen()) > tolerance
                || std::abs (pa.getBlue() - pb.getBlue()) > tolerance || std::abs (pa.getAlpha() - pb.getAlpha()) > tolerance)
                ++count;
        }

    return count;
}

// An unknown name gives an invalid image, so callers check isValid before using it.
juce::Image picture (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}

// Transparent pixels read as brightness 0, so an unpainted area never passes.
bool hasPixelsBrighterThan (const juce::Image& image, juce::Rectangle<int> area, float brightness)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > brightness)
                return true;

    return false;
}
} // namespace

TEST (ProductArtworkTest, EveryResourceDecodes)
{
    struct Case
    {
        const char* name;
        bool svg;
        float viewWidth, viewHeight;
    };
    // For an SVG the two numbers are the size of its content area, and for a PNG they are its
    // pixel size. The pictures are twice as wide as high, the same shape as a 300 x 150 card.
    const Case cases[] = {
        { "qvzlogo_svg",         true,  156.67f,  91.917f  },
        { "vardunelogo_svg",     true,  434.388f, 80.923f  },
        { "vardunequenlogo_svg", true,  548.183f, 176.753f },
        { "mirelcax_png",        false, 900.0f,   450.0f   },
        { "orlune_png",          false, 900.0f,   450.0f   },
        { "plimvaro_png",        false, 900.0f,   450.0f   },
    };

    // Ties the resource list to the six cases above: adding or removing a resource fails here
    // until the table is changed with it.
    ASSERT_EQ (BinaryData::namedResourceListSize, 6);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (c.name, size);
        ASSERT_NE (data, nullptr);

        if (c.svg)
        {
            auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);
            // JUCE turns an SVG into a composite, which alone carries the content area, while a
            // bitmap would become another kind of drawable and fail the cast.
            auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get());
            ASSERT_NE (composite, nullptr);
            EXPECT_NEAR (composite->getContentArea().getWidth(), c.viewWidth, 0.01f);
            EXPECT_NEAR (composite->getContentArea().getHeight(), c.viewHeight, 0.01f);
            const auto shapes = drawable->getDrawableBounds();
            EXPECT_FALSE (shapes.isEmpty());
            EXPECT_TRUE (composite->getContentArea().expanded (0.5f).contains (shapes)) << "shapes lie within the view";
        }
        else
        {
            // Decoded straight from the file, not through the cache, so each call really decodes.
            const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), (int) c.viewWidth);
            EXPECT_EQ (image.getHeight(), (int) c.viewHeight);
            EXPECT_FALSE (image.hasAlphaChannel()) << "RGB without alpha";
        }
    }

    int size = 0;
    // Resource names include their suffix, so the bare stem is not found, and the size is set to
    // 0.
    EXPECT_EQ (BinaryData::getNamedResource ("qvzlogo", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (ProductArtworkTest, SameIdPaintsTheSamePixelsInEveryProcess)
{
    // Two processes of their own paint the same ids: whatever varies from one process to the
    // next (a random seed, a pointer, a per-process hash) makes their pixels differ.
    Sandbox sandbox;
    // Each entry is id:category. The first three share an id and differ in category; the first and
    // last share a category and differ in id, which the final comparison uses.
    const juce::StringArray products { "synth-one:plugin", "synth-one:reaktor", "synth-one:app", "synth-two:plugin" };
    juce::Image strips[2];

    for (int i = 0; i < 2; ++i)
    {
        const auto file = sandbox.root().getChildFile ("artwork-" + juce::String (i) + ".png");
        juce::StringArray command { PELLORY_UI_PICTURES, "artwork", file.getFullPathName() };
        command.addArray (products);
        juce::ChildProcess child;
        // No output stream is asked for, so the child cannot stall on a pipe that nobody reads.
        ASSERT_TRUE (child.start (command, 0));
        ASSERT_TRUE (child.waitForProcessToFinish (stretched (60000)));
        ASSERT_EQ (child.getExitCode(), 0u);
        strips[i] = juce::ImageFileFormat::loadFrom (file);
        // The child stacks one 300 x 150 picture per product, so four products make a strip 600
        // pixels high.
        ASSERT_EQ (strips[i].getBounds(), juce::Rectangle<int> (0, 0, 300, 150 * products.size()));
    }

    EXPECT_EQ (countDifferentPixels (strips[0], strips[1], strips[0].getBounds()), 0);

    const auto row = [&] (int i) { return strips[0].getClippedImage ({ 0, 150 * i, 300, 150 }); };
    const juce::Rectangle<int> card (0, 0, 300, 150);

    for (int i = 0; i < products.size(); ++i)
    {
        SCOPED_TRACE (products[i]);
        // Splits the entry at its colon: "synth-one:plugin" becomes id "synth-one" and category
        // "plugin".
        const auto here = paintArtwork (artworkProduct (products[i].upToFirstOccurrenceOf (":", false, false),
                                                        products[i].fromFirstOccurrenceOf (":", false, false)),
                                        card.toFloat());
        // The two strips had to match exactly, but here a painted image is compared with one read
        // from a PNG, and a difference of one step per channel is accepted.
        EXPECT_EQ (countDifferentPixels (here, row (i), card, 1), 0) << "this process paints it the same";
    }

    // More than 22500 of the 45000 pixels must differ by over 4 in some channel, so a change
    // confined to the name or an edge would not be enough.
    EXPECT_GT (countDifferentPixels (row (0), row (3), card, 4), 300 * 150 / 2) << "other ids look different";
}

TEST (ProductArtworkTest, PluginBackdropFollowsTheIdHash)
{
    // The top-left pixel is the gradient's start colour, seen through at most the five
    // circles at alpha 0.1; the empty id has hash 0 and so hue 0.
    struct Case
    {
        const char* id;
        float baseHue;
    };
    // An id that begins with lower-case "vardune" has a fixed hue. The capital V in "Vardune-x"
    // misses that rule and falls back to the hash. The hash is made unsigned before the remainder
    // because it may be negative, and a remainder of 90 would give a hue of 0.25.
    const Case cases[] = {
        { "",            0.0f                                                                             },
        { "vardune-x",   0.236f                                                                           },
        { "vardune",     0.236f                                                                           },
        { "Vardune-x",   (float) ((juce::uint32) juce::String ("Vardune-x").hashCode() % 360u) / 360.0f   },
        { "glasswork-3", (float) ((juce::uint32) juce::String ("glasswork-3").hashCode() % 360u) / 360.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("id \"") + c.id + "\"");
        const auto image = paintArtwork (artworkProduct (c.id, "plugin", {}), { 0, 0, 300, 150 });
        const auto start = juce::Colour (c.baseHue, 0.55f, 0.42f, 1.0f);
        const auto corner = image.getPixelAt (0, 0);

        EXPECT_EQ (corner.getAlpha(), 255);
        // An exact match cannot be expected, since each circle over the corner moves a channel by
        // a tenth of the way towards the circle's own colour.
        EXPECT_NEAR (corner.getRed(), start.getRed(), 28);
        EXPECT_NEAR (corner.getGreen(), start.getGreen(), 28);
        EXPECT_NEAR (corner.getBlue(), start.getBlue(), 28);
    }
}

TEST (ProductArtworkTest, EnsemblePictureIsFoundWithOrWithoutDashes)
{
    const juce::Rectangle<float> area (0, 0, 300, 150);
    // The dashes are dropped to find the picture, so both spellings lead to "mirelcax_png". The
    // third id keeps its final 2, matches no resource and gets the placeholder.
    const auto dashed = paintArtwork (artworkProduct ("mirel-cax", "reaktor"), area);
    const auto plain = paintArtwork (artworkProduct ("mirelcax", "reaktor"), area);
    const auto missing = paintArtwork (artworkProduct ("mirel-cax-2", "reaktor"), area);

    EXPECT_EQ (countDifferentPixels (dashed, plain, { 0, 0, 300, 150 }), 0);
    EXPECT_GT (countDifferentPixels (dashed, missing, { 0, 0, 300, 150 }, 4), 300 * 150 / 2);

    // This point lies below the badge, which ends at row 26, and above the name near the bottom,
    // so it shows the plain fill.
    EXPECT_EQ (missing.getPixelAt (150, 60), juce::Colour (0xff101218)) << "the dark placeholder";
    EXPECT_EQ (paintArtwork (artworkProduct ("mirel-cax", "Reaktor"), area).getPixelAt (150, 60).getAlpha(), 255);
    // "Reaktor" with a capital is not treated as an ensemble. It still paints an opaque picture,
    // but a different one from the embedded file.
    EXPECT_GT (countDifferentPixels (dashed, paintArtwork (artworkProduct ("mirel-cax", "Reaktor"), area), { 0, 0, 300, 150 }, 4),
               300 * 150 / 2)
        << "the category is compared case-sensitively";
}

TEST (ProductArtworkTest, PictureCoversTheAreaAndIsCutOnTheLongSide)
{
    const auto source = picture ("orlune_png");
    ASSERT_TRUE (source.isValid());

    struct Case
    {
        const char* name;
        juce::Rectangle<float> area;
        juce::Rectangle<int> expectedDestination;
        juce::Rectangle<int> badge;
    };
    // The source is 900 x 450. The card has the same proportions, so nothing is cut. The panel
    // needs the larger of 440 / 900 and 240 / 450, which scales the source to 480 x 240; the 40
    // extra columns are split evenly, hence the start at -20. The badge sits 10 pixels in from the
    // card's corner and 16 from the panel's.
    const Case cases[] = {
        { "card 300 x 150",  { 7, 5, 300, 150 }, { 7, 5, 300, 150 },   { 17, 15, 104, 16 } },
        { "panel 440 x 240", { 0, 0, 440, 240 }, { -20, 0, 480, 240 }, { 16, 16, 128, 20 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Five spare pixels to the right and below make paint outside the area visible.
        const int w = (int) c.area.getRight() + 5, h = (int) c.area.getBottom() + 5;
        const auto painted = paintArtwork (artworkProduct ("orlune", "reaktor"), c.area, false, w, h);

        // Builds the expected picture independently, from the destination worked out in the table,
        // so that the scaling and centring are checked and not merely repeated.
        juce::Image expected (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (expected);
            juce::Path shape;
            shape.addRectangle (c.area);
            g.reduceClipRegion (shape);
            g.fillAll (Palette::field); // the backdrop under the picture's soft edge
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            const auto d = c.expectedDestination;
            g.drawImage (source, d.getX(), d.getY(), d.getWidth(), d.getHeight(), 0, 0, source.getWidth(), source.getHeight());
        }

        const auto a = c.area.toNearestInt();
        // The last row holds the separating line instead of the picture and is checked on its own
        // below.
        auto picturePart = a.withTrimmedBottom (1);
        // Differences under the badge are expected, so they are counted separately and taken off
        // the total.
        int differing = countDifferentPixels (painted, expected, picturePart, 1)
                        - countDifferentPixels (painted, expected, c.badge.getIntersection (picturePart), 1);
        EXPECT_EQ (differing, 0) << "outside the badge the picture fills the area exactly";

        EXPECT_EQ (painted.getPixelAt (a.getX() + 150, a.getBottom() - 1), Palette::line) << "bottom line";
        EXPECT_EQ (painted.getPixelAt (a.getX() - 1, a.getY() + 50).getAlpha(), 0) << "nothing left of the area";
        EXPECT_EQ (painted.getPixelAt (a.getRight(), a.getY() + 50).getAlpha(), 0) << "nothing right of the area";
        EXPECT_EQ (painted.getPixelAt (a.getX() + 50, a.getBottom()).getAlpha(), 0) << "nothing below the area";
    }
}

TEST (ProductArtworkTest, EnsembleShowsItsNameOnlyWithoutAPicture)
{
    struct Case
    {
        const char* id;
        bool nameShown;
    };
    const Case cases[] = {
        { "plim-varo",        false },
        { "unknown-ensemble", true  }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);

        for (auto area : { juce::Rectangle<float> (0, 0, 300, 150), juce::Rectangle<float> (0, 0, 440, 240) })
        {
            SCOPED_TRACE (area.toString());
            // Only the name changes between the two paintings, so each differing pixel belongs to
            // the name.
            const auto withName = paintArtwork (artworkProduct (c.id, "reaktor", "Brume"), area);
            const auto otherName = paintArtwork (artworkProduct (c.id, "reaktor", "Zeste"), area);
            const int differing = countDifferentPixels (withName, otherName, area.toNearestInt());

            if (c.nameShown)
            {
                EXPECT_GT (differing, 20);

                // The name sits in the 40-pixel band above the bottom padding, left-aligned.
                const float pad = area.getHeight() > 200 ? 16.0f : 10.0f;
                // The band reaches 8 pixels beyond the name's 40 on both sides to leave room for
                // tall letters and tails. For the 300 x 150 card it covers rows 92 to 147, and for
                // the 440 x 240 panel rows 176 to 231.
                const auto band = juce::Rectangle<float> (area.getX() + pad, area.getBottom() - pad - 48, 260, 56)
                                      .toNearestInt()
                                      .getIntersection (area.toNearestInt());
                // Equal counts mean that no pixel of the name falls outside the band.
                EXPECT_EQ (countDifferentPixels (withName, otherName, band), differing);
                EXPECT_TRUE (hasPixelsBrighterThan (withName, band, 0.85f)) << "the name is drawn in the light text colour";
            }
            else
            {
                EXPECT_EQ (differing, 0);
            }
        }
    }
}

TEST (ProductArtworkTest, EnsembleBadgeIsDrawnOverPictureAndPlaceholder)
{
    for (auto id : { "plim-varo", "unknown-ensemble" })
    {
        SCOPED_TRACE (id);
        const auto image = paintArtwork (artworkProduct (id, "reaktor"), { 0, 0, 300, 150 });

        // The badge's dark fill covers its corner region; its label is dim text.
        const auto inside = image.getPixelAt (11, 11);
        // One pixel in from the badge's corner there is fill but no text yet. The limits of 0.25
        // here and 0.45 for the label leave a gap, so fill cannot be taken for text.
        EXPECT_LT (inside.getBrightness(), 0.25f);
        EXPECT_TRUE (hasPixelsBrighterThan (image, { 10, 10, 104, 16 }, 0.45f)) << "badge text";
    }
}

TEST (ProductArtworkTest, PluginShowsItsLogoInWhiteOrItsName)
{
    struct Case
    {
        const char* id;
        bool logo;
    };
    // "vardune-x" shares the fixed hue of its family but has no logo resource, so it shows its
    // name, as does the empty id.
    const Case cases[] = {
        { "vardune",      true  },
        { "vardune-quen", true  },
        { "vardune-x",    false },
        { "",             false }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("id \"") + c.id + "\"");
        const juce::Rectangle<float> area (0, 0, 300, 150);
        const auto a = paintArtwork (artworkProduct (c.id, "plugin", "Alpha"), area);
        const auto b = paintArtwork (artworkProduct (c.id, "plugin", "Omega"), area);

        // Equal pixels for "Alpha" and "Omega" mean that the name was not drawn. The comparison
        // with c.logo demands this where a logo exists and forbids it elsewhere.
        EXPECT_EQ (countDifferentPixels (a, b, { 0, 0, 300, 150 }) == 0, c.logo) << "the name is drawn only without a logo";

        // Logo or name: white over the dark backdrop, in the middle of the area.
        EXPECT_TRUE (hasPixelsBrighterThan (a, { 60, 45, 180, 60 }, 0.9f));
        EXPECT_FALSE (hasPixelsBrighterThan (a, { 0, 0, 300, 30 }, 0.9f)) << "nothing white near the top";
    }
}

TEST (ProductArtworkTest, TopCornersAreRoundedOnlyWhenAsked)
{
    // The same id goes through both kinds of artwork, because each must honour the corner flag.
    for (auto category : { "plugin", "reaktor" })
    {
        SCOPED_TRACE (category);
        const juce::Rectangle<float> area (0, 0, 300, 150);
        const auto rounded = paintArtwork (artworkProduct ("orlune", category), area, true);
        const auto square = paintArtwork (artworkProduct ("orlune", category), area, false);

        // Pixel 299 is the last column of a 300-pixel area, so these are the outermost corner
        // pixels, the first that rounding removes.
        EXPECT_EQ (rounded.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (rounded.getPixelAt (299, 0).getAlpha(), 0);
        EXPECT_EQ (rounded.getPixelAt (0, 149).getAlpha(), 255) << "bottom corners stay square";
        EXPECT_EQ (rounded.getPixelAt (299, 149).getAlpha(), 255);
        EXPECT_EQ (square.getPixelAt (0, 0).getAlpha(), 255);
        EXPECT_EQ (square.getPixelAt (299, 0).getAlpha(), 255);
    }
}

TEST (ProductArtworkTest, DegenerateAreasPaintWithoutTrouble)
{
    // The areas are an empty one, one lower than a line of text and one that is tall but very
    // narrow.
    for (auto area : { juce::Rectangle<float> (0, 0, 0, 0), juce::Rectangle<float> (0, 0, 10, 4),
                       juce::Rectangle<float> (0, 0, 20, 300) })
    {
        SCOPED_TRACE (area.toString());

        for (auto category : { "plugin", "reaktor" })
        {
            SCOPED_TRACE (category);
            // Larger than any of the areas, so paint that spills to the right or below lands in
            // the image and is counted.
            juce::Image image (juce::Image::ARGB, 30, 310, true);
            {
                juce::Graphics g (image);
                // Two paintings share the image: first an empty id and name with rounded corners,
                // then an id with a logo and square corners.
                drawProductArtwork (g, artworkProduct ("", category, ""), area, true);
                drawProductArtwork (g, artworkProduct ("vardune", category, "Vardune"), area, false);
            }

            int outside = 0, inside = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() != 0)
                        ++(area.contains ((float) x + 0.5f, (float) y + 0.5f) ? inside : outside);

            // An ensemble's badge keeps its fixed size, so in areas smaller than any card it
            // still spills out; the card and the panel never give it such an area.
            if (juce::String (category) == "plugin")
            {
                EXPECT_EQ (outside, 0) << "nothing is drawn beyond the area";
            }
            EXPECT_EQ (inside > 0, ! area.isEmpty()) << "a non-empty area is painted";
        }
    }
}

TEST (ProductArtworkTest, ASharpScreenGetsDetailThatAnEnlargedPictureLacks)
{
    // Sum of squared steps between neighbours: a 1x picture enlarged spreads each edge over
    // two pixels and loses half of it; artwork drawn at 2x keeps its edges one pixel wide.
    const auto sharpness = [] (const juce::Image& image) {
        double sum = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 1; x < image.getWidth(); ++x)
            {
                const auto step = image.getPixelAt (x, y).getBrightness() - image.getPixelAt (x - 1, y).getBrightness();
                sum += (double) (step * step);
            }

        return sum;
    };

    const Product products[] = { artworkProduct ("vardune", "plugin"), artworkProduct ("orlune", "reaktor"),
                                 artworkProduct ("mirel-cax", "reaktor") };

    for (const auto& product : products)
    {
        SCOPED_TRACE (product.id);
        const auto at1x = paintArtwork (product, { 0.0f, 0.0f, 300.0f, 150.0f });

        juce::Image at2x (juce::Image::ARGB, 600, 300, true);
        {
            juce::Graphics g (at2x);
            // The artwork is still asked for at 300 x 150, so its layout matches the 1x painting
            // and only the number of device pixels doubles.
            g.addTransform (juce::AffineTransform::scale (2.0f));
            drawProductArtwork (g, product, { 0.0f, 0.0f, 300.0f, 150.0f }, false);
        }

        // Both images must have the same size, because the sum grows with the number of pixels.
        const auto enlarged = at1x.rescaled (600, 300, juce::Graphics::highResamplingQuality);
        // Ideal edges would give a ratio of 2. The factor of 1.3 leaves room for smooth areas and
        // soft edges, where the gain is smaller.
        EXPECT_GT (sharpness (at2x), 1.3 * sharpness (enlarged));
    }
}

} // namespace pellory
