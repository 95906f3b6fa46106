// A one-line hint of phrases joined by " · " that shows only the phrases that fit whole: the rest
// wrap onto a second line, which the styles hide (`.phrases`), rather than a phrase being cut
// mid-word.

/** `nameFirst`: the first phrase is a name the user gave, which may end in an ellipsis. */
export function Phrases({ text, className, nameFirst }: { text: string; className: string; nameFirst?: boolean }) {
  const phrases = text ? text.split(" · ") : [];
  return (
    <span className={`phrases ${className}`}>
      {phrases.map((phrase, i) => (
        // The space before the next phrase keeps the text whole for a reader; a line's end drops it.
        <span key={i} className={nameFirst && i === 0 ? "phrase hint-name" : "phrase"}>
          {`${i > 0 ? "· " : ""}${phrase}${i < phrases.length - 1 ? " " : ""}`}
        </span>
      ))}
    </span>
  );
}
