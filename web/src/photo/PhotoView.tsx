// The photo mode's picture: orbit, zoom and pan with the pointer, and a click that focuses.
import type { PhotoModeState } from "./usePhotoMode";

export function PhotoView({ photo }: { photo: PhotoModeState }) {
  const { view, canvasRef, fit, onPointerDown, onPointerUp, marker, settings } = photo;
  return (
    <div className="photo-view" ref={view}>
      <canvas
        ref={canvasRef}
        className="photo-canvas"
        aria-label="Photo: drag to orbit, middle-drag or Shift-drag to pan, scroll to zoom, click to focus"
        style={{ width: fit.width, height: fit.height }}
        onPointerDown={onPointerDown}
        onPointerUp={onPointerUp}
        onContextMenu={(e) => e.preventDefault()}
      />
      {marker && settings.dof ? (
        <span
          className="photo-focus"
          style={{
            left: `calc(50% - ${fit.width / 2}px + ${marker.x}px)`,
            top: `calc(50% - ${fit.height / 2}px + ${marker.y}px)`,
          }}
          aria-hidden
        />
      ) : null}
    </div>
  );
}
