// What every window test file shares: the texts the page shows, one display per file, and a
// fresh home per program run.

import { buildVariant, assertNativeBuild } from './builds.mjs';
import { startDisplay } from './display.mjs';
import { makeHome } from './home.mjs';
import { launch } from './webdriver.mjs';

export const TEXT = {
  active: 'Copilot Active',
  blocked: 'Copilot Blocked',
  enabled: 'Copilot is enabled in Excel.',
  standard: 'Standard block active — Copilot disabled in Excel.',
  deep: 'Deep Block active — Copilot disabled, data analysis blocked, telemetry reduced.',
  writeRefused: 'Could not write any Copilot settings. Check your permissions.',
  windowsOnly: 'Windows Only',
  needsWindows: 'Copilot blocking requires Windows. Mac support coming soon.',
};
export const APPSTORE_URL = 'https://appsource.microsoft.com/en-us/marketplace/apps?search=Corvane';

// Builds the variant and starts the display; call `close` in the file's `after` hook.
export async function startSuite(variant = 'automation') {
  assertNativeBuild();
  const binary = buildVariant(variant);
  const display = await startDisplay();
  return {
    binary,
    display,
    newHome: () => makeHome(display),
    // Runs `body(window)` against the program started in `home`, and always ends the program.
    withWindow: async (home, body) => {
      const window = await launch(binary, home.env);
      try {
        return await body(window);
      } finally {
        await window.quit();
      }
    },
    close: () => display.close(),
  };
}
