// A stand-in for the shell's bridge object with the same name and shape:
//   window.__AMBREL__.core.invoke(command, args = {}) -> Promise of the decoded answer,
//   window.__AMBREL__.opener.openUrl(url)              -> Promise of null.
// It records every call in window.__stub.calls and answers from window.__stub.answers, keyed
// "command:level" first, then "command"; "openUrl" answers the opener. An answer is
// { value } or { error }, and { hold: true } keeps it back until window.__stub.release().

export function installBridgeStub(answers) {
  const calls = [];
  const held = [];
  const stub = {
    calls,
    answers,
    heldCount: () => held.length,
    release() {
      for (const settle of held.splice(0)) settle();
    },
  };

  function answerWith(key, answer) {
    if (!answer) return Promise.reject(`no stub answer for ${key}`);
    const settle = (resolve, reject) =>
      'error' in answer ? reject(answer.error) : resolve(answer.value);
    if (!answer.hold) return new Promise(settle);
    return new Promise((resolve, reject) => held.push(() => settle(resolve, reject)));
  }

  window.__stub = stub;
  window.__AMBREL__ = {
    core: {
      invoke(command, args = {}) {
        calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
        const byLevel = `${command}:${args?.level}`;
        return answerWith(command, stub.answers[byLevel] ?? stub.answers[command]);
      },
    },
    opener: {
      openUrl(url) {
        calls.push({ command: 'openUrl', url });
        return answerWith('openUrl', stub.answers.openUrl);
      },
    },
  };
}
