// The page's illustrations: each picture is stored at twice its display size; the hero and the
// banner have a dark variant.
import aboutBannerLight from "./illustrations/about-banner-light.webp";
import aboutBanner from "./illustrations/about-banner.webp";
import copilotChat from "./illustrations/copilot-chat.webp";
import emptyBed from "./illustrations/empty-bed.webp";
import emptyGallery from "./illustrations/empty-gallery.webp";
import errorState from "./illustrations/error-state.webp";
import exportDone from "./illustrations/export-done.webp";
import nameTag from "./illustrations/name-tag.webp";
import noResults from "./illustrations/no-results.webp";
import welcomeHeroLight from "./illustrations/welcome-hero-light.webp";
import welcomeHero from "./illustrations/welcome-hero.webp";

export interface IllustrationEntry {
  light: string;
  dark?: string;
  width: number;
  height: number;
  alt: string;
}

export const ILLUSTRATIONS = {
  welcomeHero: {
    light: welcomeHeroLight,
    dark: welcomeHero,
    width: 640,
    height: 400,
    alt: "Finished 3D-printed parts arranged in a photo studio",
  },
  emptyGallery: {
    light: emptyGallery,
    width: 240,
    height: 180,
    alt: "Three empty hexagonal trays waiting to be filled",
  },
  emptyBed: { light: emptyBed, width: 200, height: 150, alt: "A small cube about to land on an empty build plate" },
  copilot: { light: copilotChat, width: 220, height: 165, alt: "A blank speech bubble beside small printed parts" },
  noResults: { light: noResults, width: 160, height: 120, alt: "A magnifying glass beside an empty parts bin" },
  exportDone: {
    light: exportDone,
    width: 200,
    height: 150,
    alt: "A finished multicolor print standing on a build plate",
  },
  error: {
    light: errorState,
    width: 200,
    height: 150,
    alt: "A print whose top layers came loose, with a snapped support",
  },
  nameTag: { light: nameTag, width: 160, height: 120, alt: "A printed name tag with raised orange marks" },
  aboutBanner: {
    light: aboutBannerLight,
    dark: aboutBanner,
    width: 480,
    height: 160,
    alt: "Printed geometric shapes in a row in a photo studio",
  },
} satisfies Record<string, IllustrationEntry>;

export type IllustrationName = keyof typeof ILLUSTRATIONS;
