/*
 * Paints the artwork of a product, choosing by category between two layouts. An ensemble shows its
 * picture, or stripes and its name when there is none, under a badge; any other product gets a
 * gradient computed from its id, with its logo or else its name on top. Pictures and logos come
 * from the compiled-in resources through ArtworkCache, a singleton created on first use that keeps
 * what it decoded until shutdown. In both layouts the backdrop is drawn inside a saved graphics
 * state clipped to the shape, and the badge, logo or text follows once that clip is lifted.
 */
#include "ui/ProductArtwork.h"
#include "text/Translate.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"
#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <cmath>
#include <map>
#include <memory>

namespace pellory
{
namespace
{
/** The compiled-in resource for a product: its id without dashes plus a suffix. */
const char* findResource (const Product& product, const char* suffix, int& size)
{
    // The logo suffix has no leading underscore and the picture suffix has one: id "a-b" looks up
    // "ablogo_svg" and "ab_png". An unknown name gives null.
    const auto name = product.id.removeCharacters ("-") + suffix;
    size = 0;
    return BinaryData::getNamedResource (name.toRawUTF8(), size);
}

/** Every logo and picture decoded once: painting a grid would otherwise parse the SVG and the
    PNG of every card at every repaint. Released with JUCE's other shutdown objects. */
class ArtworkCache final : private juce::DeletedAtShutdown
{
public:
    // Resets the singleton's pointer, so that getInstance() cannot return the deleted object; the
    // false passed to the macro below lets it create a new one instead.
    ~ArtworkCache() override { clearSingletonInstance(); }

    /** The product's logo, white on the dark backdrop; null when it has none. */
    const juce::Drawable* logoFor (const Product& product)
    {
        // The lock covers the map, not the use of the returned pointer. That pointer stays valid
        // after the unlock because entries are not removed or replaced while the cache lives.
        const juce::ScopedLock sl (lock);
        const auto key = product.id.removeCharacters ("-");
        auto found = logos.find (key);

        // A missing or undecodable logo is stored as null, so it is looked up only once per key;
        // pictures do the same with an invalid image.
        if (found == logos.end())
        {
            std::unique_ptr<juce::Drawable> logo;
            int size = 0;

            if (const auto* data = findResource (product, "logo_svg", size))
                if ((logo = juce::Drawable::createFromImageData (data, (size_t) size)))
                    logo->replaceColour (juce::Colours::black, juce::Colours::white);

            found = logos.emplace (key, std::move (logo)).first;
        }

        return found->second.get();
    }

    /** The product's picture; invalid when it has none. */
    juce::Image pictureFor (const Product& product)
    {
        const juce::ScopedLock sl (lock);
        const auto key = product.id.removeCharacters ("-");
        auto found = pictures.find (key);

        if (found == pictures.end())
        {
            juce::Image image;
            int size = 0;

            if (const auto* data = findResource (product, "_png", size))
                image = juce::ImageFileFormat::loadFrom (data, (size_t) size);

            found = pictures.emplace (key, image).first;
        }

        // juce::Image is a reference-counted handle, so this copy shares the cached pixels.
        return found->second;
    }

    JUCE_DECLARE_SINGLETON (ArtworkCache, false)

private:
    juce::CriticalSection lock;
    std::map<juce::String, std::unique_ptr<juce::Drawable>> logos;
    std::map<juce::String, juce::Image> pictures;
};

JUCE_IMPLEMENT_SINGLETON (ArtworkCache)

void drawPicture (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    // The image must be valid: a zero width or height would end up as a divisor below.
    const float iw = (float) image.getWidth();
    const float ih = (float) image.getHeight();

    // Cover the area: the overflow on one axis is cut by the caller's clip.
    const float s = juce::jmax (area.getWidth() / iw, area.getHeight() / ih);
    // An 800 x 400 picture in a 300 x 200 area gets s = max (0.375, 0.5) = 0.5, so it is drawn 400
    // x 200 and starts 50 px left of the area.
    const float dw = iw * s;
    const float dh = ih * s;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image,
                 (int) (area.getX() + (area.getWidth() - dw) * 0.5f),
                 (int) (area.getY() + (area.getHeight() - dh) * 0.5f),
                 (int) dw, (int) dh,
                 0, 0, image.getWidth(), image.getHeight());
}

void drawStripedBackdrop (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (0xff101218));
    g.fillRect (area);

    g.setColour (juce::Colours::white.withAlpha (0.045f));

    for (float xi = area.getX() + 12.0f; xi < area.getRight(); xi += 12.0f)
        g.fillRect (juce::Rectangle<float> (xi, area.getY(), 1.0f, area.getHeight()));
}

/** Clips to the artwork's shape and lays the backdrop colour under it. */
void clipTo (juce::Graphics& g, const juce::Path& shape)
{
    // The reduced clip stays on the context, so callers open a ScopedSaveState first; otherwise it
    // would also cut whatever is painted afterwards.
    g.reduceClipRegion (shape);
    g.setColour (Palette::field);
    g.fillPath (shape);
}

void drawEnsemble (juce::Graphics& g, const Product& product, juce::Rectangle<float> area,
                   const juce::Path& shape, bool big)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    const auto image = ArtworkCache::getInstance()->pictureFor (product);

    {
        const juce::Graphics::ScopedSaveState clipped (g);
        clipTo (g, shape);

        if (image.isValid())
            drawPicture (g, image, area);
        else
            drawStripedBackdrop (g, area);

        g.setColour (Palette::line);
        g.fillRect (juce::Rectangle<float> (x, y + h - 1.0f, w, 1.0f));
    }

    const float pad = big ? 16.0f : 10.0f;
    const auto badge = big ? juce::Rectangle<float> (x + pad, y + pad, 128.0f, 20.0f)
                           : juce::Rectangle<float> (x + pad, y + pad, 104.0f, 16.0f);

    g.setColour (Palette::window.withAlpha (reaktorBadgeAlpha));
    g.fillRoundedRectangle (badge, 4.0f);
    g.setColour (Palette::textDim);
    g.setFont (uiFont (big ? 9.0f : 7.5f, true));
    g.drawText (TRANS ("ENSEMBLE REAKTOR"), badge, juce::Justification::centred, true);

    // The name stands in for a missing picture, in a 40 px box that ends pad above the bottom
    // edge.
    if (! image.isValid())
    {
        g.setColour (Palette::text);
        g.setFont (uiFont (big ? 40.0f : 26.0f, true));
        g.drawText (product.name,
                    (int) (x + pad), (int) (y + h - pad - 40.0f), juce::jmax (0, (int) (w - 2.0f * pad)), 40,
                    juce::Justification::centredLeft, true);
    }
}

/** A gradient with five soft circles, all derived from the id, so a product looks the same
    on every run and machine. */
void drawPluginBackdrop (juce::Graphics& g, const juce::String& id, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Unsigned, because a negative hash would give a negative remainder and so a hue below 0.
    const auto hash = (juce::uint32) id.hashCode();

    float baseHue = 0.236f, secondHue = 0.3f; // the family's own green

    // Ids with this prefix keep the two fixed hues; their circles still differ, since the random
    // seed comes from the whole id.
    if (! id.startsWith ("vardune"))
    {
        baseHue = (float) (hash % 360u) / 360.0f;
        // The second hue lies 0.12 to 0.31 further on, wrapped at 1. Hash 340 gives a base of
        // 0.944 and 340 >> 9 is 0, so the sum 1.064 becomes 0.064.
        secondHue = std::fmod (baseHue + 0.12f + (float) ((hash >> 9) % 20u) / 100.0f, 1.0f);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (baseHue, 0.55f, 0.42f, 1.0f), x, y,
                                             juce::Colour (secondHue, 0.6f, 0.14f, 1.0f), x + w, y + h,
                                             false));
    g.fillRect (area);

    juce::Random random ((juce::int64) hash);

    for (int i = 0; i < 5; ++i)
    {
        // Always four draws per circle, in this order: adding, dropping or swapping one would
        // change the look of the existing products.
        const float r1 = random.nextFloat();
        const float r2 = random.nextFloat();
        const float r3 = random.nextFloat();
        const float r4 = random.nextFloat();

        // The diameter runs from 0.5 to 1.4 times the height. The centre lies inside the area, so
        // circles can overhang its edges, where the clip cuts them.
        const float d = (r1 * 0.9f + 0.5f) * h;
        const float left = r2 * w + x - d / 2.0f;
        const float top = r3 * h + y - d / 2.0f;
        const float hue = std::fmod (r4 * 0.25f + baseHue, 1.0f);

        g.setColour (juce::Colour (hue, 0.5f, 0.9f, 1.0f).withAlpha (0.1f));

        // Circles 0, 2 and 4 are filled, 1 and 3 are outlined.
        if (i % 2 == 0)
            g.fillEllipse (left, top, d, d);
        else
            g.drawEllipse (left, top, d, d, 1.5f);
    }
}

void drawPlugin (juce::Graphics& g, const Product& product, juce::Rectangle<float> area,
                 const juce::Path& shape, bool big)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    {
        const juce::Graphics::ScopedSaveState clipped (g);
        clipTo (g, shape);
        drawPluginBackdrop (g, product.id, area);
    }

    if (const auto* logo = ArtworkCache::getInstance()->logoFor (product))
    {
        // The logo keeps its proportions inside a centred box of 60% by 40%: for a 300 x 150 area,
        // 180 x 60 at (60, 45).
        logo->drawWithin (g, { x + 0.2f * w, y + 0.3f * h, juce::jmax (0.0f, 0.6f * w), juce::jmax (0.0f, 0.4f * h) },
                          juce::RectanglePlacement::centred, 0.95f);
        return;
    }

    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.setFont (uiFont (big ? 40.0f : 26.0f, true));
    g.drawText (product.name, juce::Rectangle<float> (x + 12.0f, y + 12.0f, juce::jmax (0.0f, w - 24.0f), juce::jmax (0.0f, h - 24.0f)),
                juce::Justification::centred, true);
}
} // namespace

void drawProductArtwork (juce::Graphics& g, const Product& product,
                         juce::Rectangle<float> area, bool roundTopCorners)
{
    // The card's 150 px strip gets the small badge and type; only areas taller than 200 px get the
    // large ones.
    const bool big = area.getHeight() > 200.0f;

    juce::Path shape;

    if (roundTopCorners)
        shape.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                   10.0f, 10.0f, true, true, false, false);
    else
        shape.addRectangle (area);

    if (product.category == "reaktor")
        drawEnsemble (g, product, area, shape, big);
    else
        drawPlugin (g, product, area, shape, big);
}

} // namespace pellory
