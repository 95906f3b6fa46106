// The home screen: the hero, recent designs, the lesson card and the samples.
import { Illustration } from "../brand/Illustration";
import { Lockup } from "../brand/Lockup";
import { Dialog } from "../controls/Dialog";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useScreens, useWorkbench } from "../workbench/context";
import { SAMPLES, sampleDescription, untouched } from "../workbench/actions";
import { useMedia } from "../controls/useMedia";
import { DesignList } from "./DesignList";
import { keptEmpty } from "./designs";
import { homeBlocker } from "../workbench/home-blocker";

import { DescribeButton, HomeSettingsButton, LessonCard } from "../lesson/HomeCards";

export const HOME_COMPACT = "(max-width: 1000px), (max-height: 760px)";

export function Home() {
  const { screens, actions, workbench, files } = usePage();
  const open = useScreens((s) => s.home);
  const greeting = useScreens((s) => s.greeting);
  const project = useWorkbench((s) => s.project);
  const projects = useWorkbench((s) => s.projects);
  const job = useWorkbench((s) => s.job);
  const ready = useWorkbench((s) => s.settings !== null);
  const notice = useWorkbench((s) => s.notice);
  const compact = useMedia(HOME_COMPACT);
  const close = () => screens.hideHome();
  const back = project && !untouched(project) ? project : null;
  const kept = keptEmpty(project);
  const hasRecent = projects.some((p) => p.id !== kept);
  const blocker = homeBlocker(job);

  const newDesign = () => {
    if (blocker) return workbench.showNotice(blocker);
    close();
    const p = workbench.store.getState().project;
    if (p && untouched(p) && p.name === "Untitled model") return;
    void actions.newDesign();
  };

  const closeButton = back ? (
    <button
      type="button"
      className="home-back"
      {...tipAttributes(`Back to “${back.name}”`, "Esc", "Back to your design")}
      onClick={close}
    >
      Back to “{back.name}”
    </button>
  ) : (
    <button
      type="button"
      className="icon dialog-close"
      aria-label="Close"
      {...tipAttributes("Close", "Esc")}
      onClick={close}
    >
      ×
    </button>
  );

  return (
    <Dialog
      open={open}
      title="Home"
      hideTitle
      onClose={close}
      className="home"
      closeButton={
        <div className="home-top">
          <HomeSettingsButton />
          {closeButton}
        </div>
      }
    >
      <div className="home-body">
        <section className="home-hero">
          <Illustration name="welcomeHero" className="home-hero-art" />
          {greeting ? <div className="eyebrow">Welcome</div> : null}
          <Lockup size={compact ? 44 : 56} />
          <p className="home-lede">
            Design parts for your 3D printer, by hand or with AI, in full color and ready for Bambu Studio.
          </p>
          <div className="home-actions">
            <button
              type="button"
              className="primary"
              data-autofocus
              disabled={blocker !== null}
              {...tipAttributes("New design", "Ctrl+N", "Start on an empty bed")}
              onClick={newDesign}
            >
              New design
            </button>
            <button
              type="button"
              disabled={blocker !== null || !ready}
              {...tipAttributes("Import a model…", null, "An STL, 3MF or OBJ model, or an SVG drawing")}
              onClick={() => void files.openFileFromHome(homeBlocker(workbench.store.getState().job), close)}
            >
              Import a model…
            </button>
            <DescribeButton disabled={blocker !== null} />
          </div>
          <p className="home-formats">Opens STL · 3MF · OBJ · SVG</p>
        </section>
        {notice?.kind === "error" ? (
          <div className="notice" role="alert">
            <span>{notice.text}</span>
            <button type="button" className="small" onClick={() => workbench.clearNotice()}>
              Dismiss
            </button>
          </div>
        ) : null}
        {hasRecent ? (
          <section className="home-recent" aria-labelledby="home-recent-title">
            <h3 id="home-recent-title">Recent designs</h3>
            <DesignList variant="home" onDone={close} />
          </section>
        ) : null}
        <aside className="home-side">
          <LessonCard greeting={greeting} />
          <h3>Start from a sample</h3>
          <div className="home-samples">
            {SAMPLES.map((s) => (
              <button
                key={s.id}
                type="button"
                className="home-sample"
                disabled={job !== null || !ready}
                onClick={() => {
                  close();
                  void actions.buildSample(s.id, s.name);
                }}
              >
                <strong>{s.name}</strong>
                <span>{sampleDescription(s.id)}</span>
              </button>
            ))}
          </div>
        </aside>
      </div>
    </Dialog>
  );
}

export function DeleteDesign() {
  const { screens, actions, workbench } = usePage();
  const doomed = useScreens((s) => s.doomed);
  return (
    <Dialog
      open={doomed !== null}
      title="Delete this design?"
      onClose={() => screens.cancelDelete()}
      className="confirm"
    >
      <p>
        “{doomed?.name}” and all its history will be deleted from this computer. Files you exported are kept. This can’t
        be undone.
      </p>
      <div className="dialog-buttons">
        <button type="button" onClick={() => screens.cancelDelete()}>
          Cancel
        </button>
        <button
          type="button"
          className="danger"
          onClick={async () => {
            const design = doomed!;
            const listed = workbench.store.getState().projects.length;
            screens.cancelDelete();
            const done = await actions.deleteDesign(design.id);
            const now = workbench.store.getState().project;
            if (done && listed <= 1 && untouched(now)) screens.showHome();
          }}
        >
          Delete
        </button>
      </div>
    </Dialog>
  );
}
