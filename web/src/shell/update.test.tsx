// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createUpdates } from "../workbench/updates";
import { LightMarkdown } from "./markdown";
import { UpdateNotes, UpdateNotice } from "./UpdateNotice";

afterEach(cleanup);

function offered(notes: string, blocker: () => string | null = () => null) {
  const updates = createUpdates({ client: {} as never, bridge: null, blocker });
  updates.store.setState({ update: { version: "1.3.0", currentVersion: "1.2.0", notes, date: null } });
  render(
    <>
      <UpdateNotice updates={updates} blocker={blocker} />
      <UpdateNotes updates={updates} />
    </>,
  );
  return updates;
}

describe("the update notes", () => {
  it("show markup in the notes as text, never as HTML", () => {
    offered('**Faster** <img src=x onerror="alert(1)"> builds\n\n- one <b>two</b>');
    fireEvent.click(screen.getByRole("button", { name: "What’s new" }));
    const dialog = screen.getByRole("dialog", { name: "What’s new in Quillmere 1.3.0" });
    expect(dialog.querySelector("img, b")).toBeNull();
    expect(dialog.textContent).toContain('<img src=x onerror="alert(1)"> builds');
    expect(dialog.querySelector("strong")?.textContent).toBe("Faster");
    expect(dialog.querySelector("li")?.textContent).toBe("one <b>two</b>");
  });

  it("offers the update with its buttons, and Later puts it off", () => {
    const updates = offered("");
    expect(screen.getByText("Quillmere 1.3.0 is available.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "What’s new" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(updates.store.getState().later).toBe("1.3.0");
    expect(screen.queryByText("Quillmere 1.3.0 is available.")).toBeNull();
  });
});

describe("light markdown", () => {
  it("makes lists, headings, paragraphs with line breaks and inline marks", () => {
    const { container } = render(
      <LightMarkdown text={"## New\nLine one\nline `two`\n\n1. first\n2) *second*\n\n• dot"} />,
    );
    expect(container.querySelector(".notes-heading")?.textContent).toBe("New");
    expect(container.querySelectorAll("p br")).toHaveLength(1);
    expect(container.querySelector("code")?.textContent).toBe("two");
    expect([...container.querySelectorAll("ol li")].map((li) => li.textContent)).toEqual(["first", "second"]);
    expect(container.querySelector("ol em")?.textContent).toBe("second");
    expect(container.querySelector("ul li")?.textContent).toBe("dot");
  });
});
