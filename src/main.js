// Controller of the page: reads the platform and the Copilot status from the back end, turns
// each flip of a switch into one command, and renders every status the back end answers.
// It keeps no copy of the status: the page itself is the only record of it.

const APPSTORE_URL = 'https://appsource.microsoft.com/en-us/marketplace/apps?search=Corvane';
const THEME_KEY = 'corvane:ambrel:theme';

const STANDARD_DESC = 'Standard block active — Copilot disabled in Excel.';
const DEEP_DESC = 'Deep Block active — Copilot disabled, data analysis blocked, telemetry reduced.';

// True from the moment a switch's command is sent until it has been answered.
let updating = false;

// A script or ambrelctl may change the values while the window is open. Once the status has
// been shown on Windows, leaving the window (hiding it or taking focus away) marks it away,
// and the first return reads the status afresh, once.
let statusReadable = false;
let away = false;
let refreshing = false;
// Counts the switch commands sent, so that a fresh read overtaken by one is not rendered.
let commandsSent = 0;

let invoke = null;
let openUrl = null;
let elements = null;

// Sets the root's theme attribute and remembers it; a storage failure only loses the memory.
function applyTheme(theme) {
  document.documentElement.setAttribute('data-theme', theme);
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // The theme still changes on screen.
  }
}

// Returns the stored theme text as it is, or "dark" when nothing usable is stored.
function getStoredTheme() {
  try {
    const stored = localStorage.getItem(THEME_KEY);
    return stored ? stored : 'dark';
  } catch {
    return 'dark';
  }
}

function setSwitchesDisabled(disabled) {
  elements.uiToggle.disabled = disabled;
  elements.deepToggle.disabled = disabled;
}

// Renders a CopilotStatus; a member that is missing or not true counts as false.
function updateUI(status) {
  const uiBlocked = status.uiBlocked === true;
  const deepBlocked = status.dataBlocked === true && status.telemetryBlocked === true;

  elements.uiToggle.checked = uiBlocked;
  elements.deepToggle.checked = deepBlocked;

  if (uiBlocked) {
    elements.statusCard.className = 'status-card blocked';
    elements.statusLabel.textContent = 'Copilot Blocked';
    elements.statusDesc.textContent = deepBlocked ? DEEP_DESC : STANDARD_DESC;
  } else {
    elements.statusCard.className = 'status-card unblocked';
    elements.statusLabel.textContent = 'Copilot Active';
    elements.statusDesc.textContent = 'Copilot is enabled in Excel.';
  }

  elements.deepWarning.classList.toggle('hidden', !deepBlocked);
  // Once shown, the notice stays: Excel still has to be restarted for the earlier change.
  if (status.needsRestart === true) {
    elements.restartNotice.classList.remove('hidden');
  }
  setSwitchesDisabled(false);
}

// Shows a failure as plain text; the switches keep the positions they have.
function showError(message) {
  elements.statusLabel.textContent = 'Error';
  elements.statusDesc.textContent = message;
  setSwitchesDisabled(false);
}

// The switch that has keyboard focus, if any. Disabling it for its command drops its focus.
function focusedSwitch() {
  const active = document.activeElement;
  return active === elements.uiToggle || active === elements.deepToggle ? active : null;
}

// Gives focus back to the switch that lost it by being disabled, unless the user has put
// focus somewhere else in the meantime.
function restoreFocus(target) {
  const active = document.activeElement;
  if (target && !target.disabled && (active === null || active === document.body)) {
    target.focus();
  }
}

// Sends one switch command, renders its answer, and guards against a second one meanwhile.
async function runSwitchCommand(command, args) {
  if (updating) {
    return;
  }
  updating = true;
  commandsSent += 1;
  const hadFocus = focusedSwitch();
  setSwitchesDisabled(true);
  try {
    updateUI(await invoke(command, args));
  } catch (error) {
    showError(String(error));
  } finally {
    updating = false;
    restoreFocus(hadFocus);
  }
}

function handleUIToggle() {
  if (elements.uiToggle.checked) {
    return runSwitchCommand('set_copilot_blocked', { level: 'standard' });
  }
  return runSwitchCommand('unblock_copilot', {});
}

// Turning the deep block off drops to the standard block, so the Copilot UI stays blocked.
function handleDeepToggle() {
  const level = elements.deepToggle.checked ? 'deep' : 'standard';
  return runSwitchCommand('set_copilot_blocked', { level });
}

function handleThemeClick() {
  const current = document.documentElement.getAttribute('data-theme');
  applyTheme(current === 'dark' ? 'light' : 'dark');
}

async function handleStoreLinkClick(event) {
  event.preventDefault();
  try {
    await openUrl(APPSTORE_URL);
  } catch {
    elements.statusDesc.textContent = 'Visit: ' + APPSTORE_URL;
  }
}

function showWindowsOnly() {
  setSwitchesDisabled(true);
  elements.platformWarning.classList.remove('hidden');
  elements.statusLabel.textContent = 'Windows Only';
  elements.statusDesc.textContent = 'Copilot blocking requires Windows. Mac support coming soon.';
}

// Start sequence: theme first, then the platform, then the status on Windows only.
async function init() {
  applyTheme(getStoredTheme());
  try {
    const platform = await invoke('get_platform', {});
    if (platform !== 'windows') {
      showWindowsOnly();
      return;
    }
    try {
      updateUI(await invoke('get_copilot_status', {}));
    } finally {
      statusReadable = true;
    }
  } catch (error) {
    showError(String(error));
  }
}

function handleLeave() {
  if (statusReadable) {
    away = true;
  }
}

// Reads the status again on the first return after leaving, unless a switch command is in
// flight (its answer is the fresh status) or a fresh read is already on its way.
async function handleReturn() {
  if (!away || document.visibilityState === 'hidden') {
    return;
  }
  away = false;
  if (updating || refreshing) {
    return;
  }
  refreshing = true;
  const sentBefore = commandsSent;
  const current = () => !updating && commandsSent === sentBefore;
  try {
    const status = await invoke('get_copilot_status', {});
    if (current()) {
      updateUI(status);
    }
  } catch (error) {
    if (current()) {
      showError(String(error));
    }
  } finally {
    refreshing = false;
  }
}

function handleVisibilityChange() {
  if (document.visibilityState === 'hidden') {
    handleLeave();
  } else {
    handleReturn();
  }
}

function findElements() {
  const byId = (id) => document.getElementById(id);
  return {
    statusCard: byId('status-card'),
    statusLabel: byId('status-label'),
    statusDesc: byId('status-desc'),
    uiToggle: byId('ui-toggle'),
    deepToggle: byId('deep-toggle'),
    deepWarning: byId('deep-warning'),
    restartNotice: byId('restart-notice'),
    platformWarning: byId('platform-warning'),
    appstoreLink: byId('appstore-link'),
    themeToggle: byId('theme-toggle'),
  };
}

// Without the shell's bridge the page cannot reach the back end: it stays in its first state.
function takeBridge() {
  const bridge = window.__AMBREL__;
  const core = bridge?.core;
  const opener = bridge?.opener;
  if (typeof core?.invoke !== 'function' || typeof opener?.openUrl !== 'function') {
    return false;
  }
  invoke = (command, args) => core.invoke(command, args);
  openUrl = (url) => opener.openUrl(url);
  return true;
}

function load() {
  if (!takeBridge()) {
    return;
  }
  elements = findElements();
  updating = false;
  elements.uiToggle.addEventListener('change', handleUIToggle);
  elements.deepToggle.addEventListener('change', handleDeepToggle);
  elements.themeToggle.addEventListener('click', handleThemeClick);
  elements.appstoreLink.addEventListener('click', handleStoreLinkClick);
  document.addEventListener('visibilitychange', handleVisibilityChange);
  window.addEventListener('blur', handleLeave);
  window.addEventListener('focus', handleReturn);
  init();
}

load();
