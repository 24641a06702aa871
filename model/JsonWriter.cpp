/*
 * Turns a juce::var tree into JSON text by walking it recursively into one memory stream. The
 * public function opens the stream and starts at indent 0; each array or object then calls back
 * for its children two spaces deeper, passing the one-line choice down unchanged. Strings and
 * member names go through the same escaper, so the output is pure ASCII. Plain values such as
 * finite numbers and booleans are left to JUCE's own writer.
 */
#include "model/JsonWriter.h"
#include <cmath>

namespace pellory
{
namespace
{
constexpr int indentSize = 2;

// The padding only fills up to four digits and cuts nothing off, so the unit must be at most
// 0xffff: a larger one would give five digits, and a reader would take the fifth as ordinary text.
void writeEscaped (juce::MemoryOutputStream& out, unsigned int unit)
{
    out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
}

void writeString (juce::MemoryOutputStream& out, const juce::String& text)
{
    out << '"';

    for (auto c : text)
    {
        switch (c)
        {
            case '"':
                out << "\\\"";
                break;
            case '\\':
                out << "\\\\";
                break;
            case '\b':
                out << "\\b";
                break;
            case '\f':
                out << "\\f";
                break;
            case '\t':
                out << "\\t";
                break;
            case '\r':
                out << "\\r";
                break;
            case '\n':
                out << "\\n";
                break;

            default:
                if (c >= 32 && c < 127)
                    out << (char) c;
                else if (c > 0xffff)
                {
                    // Past the basic plane: a surrogate pair, as UTF-16 holds it.
                    const auto offset = (unsigned int) c - 0x10000u;
                    writeEscaped (out, 0xd800u + (offset >> 10));
                    writeEscaped (out, 0xdc00u + (offset & 0x3ffu));
                }
                else
                    writeEscaped (out, (unsigned int) c);
                break;
        }
    }

    out << '"';
}

// Takes one stack frame per level of nesting and keeps no list of visited containers, so the tree
// must be finite and hold no cycle. The caller has already placed the cursor: the indent serves
// only the children and the closing bracket.
void write (juce::MemoryOutputStream& out, const juce::var& value, int indent, bool oneLine)
{
    const auto lineBreak = [&out, oneLine] (int spaces) {
        if (! oneLine)
        {
            out << juce::newLine;
            out.writeRepeatedByte (' ', (size_t) spaces);
        }
    };

    if (value.isString())
    {
        writeString (out, value.toString());
    }
    else if (const auto* array = value.getArray())
    {
        out << '[';

        for (int i = 0; i < array->size(); ++i)
        {
            // On one line the separator brings its own space, because lineBreak then writes
            // nothing; otherwise the line break follows the comma directly and no trailing space
            // is left.
            out << (i == 0 ? "" : (oneLine ? ", " : ","));
            lineBreak (indent + indentSize);
            write (out, array->getReference (i), indent + indentSize, oneLine);
        }

        if (! array->isEmpty())
            lineBreak (indent);

        out << ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        const auto& members = object->getProperties();
        out << '{';

        // An empty object still spans two lines in the indented layout, with its closing brace at
        // the current indent, while an empty array stays "[]".
        if (members.isEmpty() && ! oneLine)
            out << juce::newLine; // as JUCE writes an empty object

        for (int i = 0; i < members.size(); ++i)
        {
            out << (i == 0 ? "" : (oneLine ? ", " : ","));
            lineBreak (indent + indentSize);
            writeString (out, members.getName (i).toString());
            out << ": ";
            write (out, members.getValueAt (i), indent + indentSize, oneLine);
        }

        if (! members.isEmpty())
            lineBreak (indent);
        else if (! oneLine)
            out.writeRepeatedByte (' ', (size_t) indent);

        out << '}';
    }
    else if (value.isUndefined() || value.isObject() || value.isMethod() || value.isBinaryData())
    {
        // Objects that are not a DynamicObject end here as well. This test comes after the array
        // and object branches, which would otherwise lose their content to null.
        out << "null";
    }
    else if (const auto number = (double) value; value.isDouble() && std::isinf (number))
    {
        // A number past a double's range (2E900 from a server) reads as infinite; JUCE writes
        // null, which read back counts as missing. This reads back as the same infinity.
        out << (number < 0 ? "-1e999" : "1e999");
    }
    else
    {
        out << juce::JSON::toString (value, true);
    }
}
} // namespace

juce::String toStandardJson (const juce::var& value, bool allOnOneLine)
{
    juce::MemoryOutputStream out (1024);
    write (out, value, 0, allOnOneLine);
    return out.toUTF8();
}

} // namespace pellory
