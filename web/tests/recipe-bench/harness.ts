// Offers the recipe benchmark's cases to the Chromium run of `npm run bench:recipe`.
import { recipeBench } from "./cases";

(window as unknown as { recipeBench: typeof recipeBench }).recipeBench = recipeBench;
