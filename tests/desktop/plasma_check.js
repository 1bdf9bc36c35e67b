// Runs a script recorded by the plasmashell stand-in against a fake Plasma scripting API and
// checks what it did.
//   node plasma_check.js SCRIPT-FILE IMAGE-URI ALIAS-URI   three desktops, two of them images
//   node plasma_check.js SCRIPT-FILE --no-image            no image desktop: the script throws
// Exits 0 when all is well, else prints what went wrong and exits 1.
'use strict';
const fs = require('fs');
const vm = require('vm');

const [scriptFile, image, alias] = process.argv.slice(2);
const noImage = image === '--no-image';
const script = fs.readFileSync(scriptFile, 'utf8');
const problems = [];
const group = 'Wallpaper/org.kde.image/General';

// A desktop that records every property the script reads or writes and every config write.
function makeDesktop(plugin) {
    const state = { plugin, group: null, writes: [], touched: [] };
    const api = {
        get wallpaperPlugin() { state.touched.push('wallpaperPlugin'); return plugin; },
        set currentConfigGroup(g) {
            state.touched.push('currentConfigGroup');
            state.group = Array.from(g).join('/');
        },
        get currentConfigGroup() { return state.group ? state.group.split('/') : []; },
        writeConfig(key, value) {
            state.touched.push('writeConfig');
            state.writes.push({ group: state.group, key, value });
        },
    };
    const proxy = new Proxy(api, {
        get(target, name) {
            if (!(name in target)) problems.push(`read of desktop.${String(name)}`);
            return target[name];
        },
        set(target, name, value) {
            if (name !== 'currentConfigGroup') problems.push(`write of desktop.${String(name)}`);
            target[name] = value;
            return true;
        },
    });
    return { state, proxy };
}

const desks = noImage
    ? [makeDesktop('org.kde.color'), makeDesktop('org.kde.slideshow')]
    : [makeDesktop('org.kde.image'), makeDesktop('org.kde.potd'), makeDesktop('org.kde.image')];
let desktopsCalls = 0;
const context = {
    desktops() { ++desktopsCalls; return desks.map((d) => d.proxy); },
    // Traps for anything a path might smuggle in as code.
    print() { problems.push('print was called'); },
    eval() { problems.push('eval was called'); },
};
vm.createContext(context);
const globalsBefore = Object.getOwnPropertyNames(context).sort().join(',');

let thrown = null;
try {
    vm.runInContext(script, context, { timeout: 2000 });
} catch (e) {
    thrown = e;
}
if (Object.getOwnPropertyNames(context).sort().join(',') !== globalsBefore)
    problems.push('the script left globals behind');
if (desktopsCalls !== 1) problems.push(`desktops() called ${desktopsCalls} times`);

if (noImage) {
    if (!thrown) problems.push('no image desktop, yet the script did not throw');
    for (const d of desks)
        if (d.state.writes.length) problems.push(`${d.state.plugin} desktop was written`);
} else {
    if (thrown) problems.push(`the script threw: ${thrown}`);
    for (const [i, d] of desks.entries()) {
        if (d.state.plugin !== 'org.kde.image') {
            if (d.state.writes.length || d.state.touched.some((t) => t !== 'wallpaperPlugin'))
                problems.push(`desktop ${i} (${d.state.plugin}) was changed`);
            continue;
        }
        const writes = d.state.writes;
        const bad = writes.filter((w) => w.group !== group || w.key !== 'Image' ||
                                         (w.value !== image && w.value !== alias));
        if (bad.length) problems.push(`desktop ${i}: unexpected writes ${JSON.stringify(bad)}`);
        if (!writes.length || writes[writes.length - 1].value !== image)
            problems.push(`desktop ${i}: Image does not end as ${image}: ${JSON.stringify(writes)}`);
        // The same path set again must still be a change for Plasma.
        if (writes.length < 2 || writes[0].value === image)
            problems.push(`desktop ${i}: Image is not changed before it is set`);
    }
}

if (problems.length) {
    console.log(problems.join('\n'));
    process.exit(1);
}
