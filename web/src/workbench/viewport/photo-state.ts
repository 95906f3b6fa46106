// Whether photo mode is open and whether it can be (a model is shown). Each workbench has its
// own, with the view it photographs.
import { createStore, type StoreApi } from "zustand/vanilla";

export interface PhotoOpenState {
  open: boolean;
  available: boolean;
}

export function createPhotoOpen() {
  const store: StoreApi<PhotoOpenState> = createStore<PhotoOpenState>()(() => ({ open: false, available: false }));
  const open = () => {
    if (store.getState().available) store.setState({ open: true });
  };
  const close = () => store.setState({ open: false });
  return {
    store,
    setAvailable(available: boolean) {
      // Losing availability closes it.
      store.setState((s) => ({ available, open: available && s.open }));
    },
    open,
    close,
    toggle() {
      if (store.getState().open) close();
      else open();
    },
  };
}

export type PhotoOpen = ReturnType<typeof createPhotoOpen>;
