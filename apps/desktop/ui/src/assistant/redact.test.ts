import { describe, expect, it } from 'vitest';
import { isPrivateName, redact } from './redact';

describe('redact', () => {
  it.each([
    ['open C:\\Users\\ann\\My Documents\\taxes 2024.pdf now', 'open [folder] now'],
    ['see c:\\users\\ann\\AppData\\x.log', 'see [folder]'],
    ['in %AppData%\\Vendor\\cfg and more', 'in [folder] and more'],
    ['share \\\\nas\\photos\\2024 here', 'share [folder] here'],
    ['D:\\Games\\save file.dat broke', '[folder] broke'],
    ['E:\\backup', '[folder]'],
    ['path \\Windows\\System32 hmm', 'path [folder] hmm'],
    ['mail ann.smith+x@mail.example.co.uk please', 'mail [email] please'],
    ['mac a4:5e:60:c2:11:0f here', 'mac [device id] here'],
    ['router 192.168.1.1 down', 'router [address] down'],
    ['v6 2001:0db8:85a3:0000:0000:8a2e:0370:7334 ok', 'v6 [address] ok'],
    ['card 4111 1111 1111 1111 stolen', 'card [number] stolen'],
    ['call +44 (20) 7946-0958 now', 'call [number] now'],
    ['C:\\Users\\ann\\192.168.1.1.txt', '[folder]'],
    ['at C:\\Users\\ann\\report.v2.pdf today', 'at [folder] today'],
    ['nothing private: 3 apps, version 14.2', 'nothing private: 3 apps, version 14.2'],
  ])('Windows and everywhere: %s', (input, out) => expect(redact(input)).toBe(out));

  it.each([
    ['file /Users/ann/Documents/tax return.pdf is gone', 'file [folder] is gone'],
    ['folder ~/Desktop/old stuff', 'folder [folder] stuff'],
    ['lower case /users/ann/Desktop too', 'lower case [folder] too'],
    ['blank in the home /Users/Ann Smith/Documents then', 'blank in the home [folder] then'],
    ['the disk /Volumes/Backup Disk/Photos 2023/Rome is full', 'the disk [folder] is full'],
    ['/VOLUMES/Backup Disk/Holiday 2023.mov broke', '[folder] broke'],
    ['cache /private/var/folders/x7/k2_0abc/T/com.apple.Safari left', 'cache [folder] left'],
    ['also /var/folders/x7/k2_0abc/C and more', 'also [folder] and more'],
    ['/tmp/ann-report.txt', '[folder]'],
    ['link file:///Users/ann/Documents/Taxes%202024.pdf opens', 'link [folder] opens'],
    ['share smb://ann@nas.local/Family Photos/2024/ here', 'share [folder] here'],
    ['and afp://Anns-iMac.local/ann broke', 'and [folder] broke'],
    ['ping Anns-MacBook-Pro.local.', 'ping [address].'],
    ['host ann-mbp.home.local fails', 'host [address] fails'],
    ['mail ann@example.org', 'mail [email]'],
    // A sentence's end or an e-mail address after a path is not part of it.
    ['see /Users/ann/Desktop/a.mp4. Mail ann.smith@example.org', 'see [folder]. Mail [email]'],
    ['from ~/Pictures/logo@2x.png, mail ann.smith@example.org', 'from [folder] mail [email]'],
    ['/Users/ann/Library/Application Support/com.apple.Safari/History.db broke', '[folder] broke'],
    // A slash in plain words is no path.
    ['Wi-Fi on/off and 24/7 service', 'Wi-Fi on/off and 24/7 service'],
  ])('Mac: %s', (input, out) => expect(redact(input)).toBe(out));

  it.each([
    // The computer's name as the owner types it: any case, curly or no apostrophe, any blanks.
    ["Ann's MacBook Pro", 'ann’s  macbook pro is slow', '[name] is slow'],
    ["Ann's MacBook Pro", "Anns MacBook Pro and Ann's MacBook Pro", '[name] and [name]'],
    ['Grandma Rose', 'grandma rose and Grandma Roses', '[name] and Grandma Roses'],
    ['Rose-iMac', 'the rose-imac computer', 'the [name] computer'],
    // A name that is an ordinary word leaves the message as it is.
    ['Mac', 'My Mac is slow, my macbook too', 'My Mac is slow, my macbook too'],
    ['MacBook Pro', 'my MacBook Pro is slow', 'my MacBook Pro is slow'],
    ['Computer 2', 'Computer 2 is slow', 'Computer 2 is slow'],
    ['PC', 'PC', 'PC'],
    ['  ', 'a b', 'a b'],
    // Whole names only: never a part of a word or of a placeholder.
    ['Ann', 'Anna, Joanne and ann', 'Anna, Joanne and [name]'],
    ['folder', 'see /Users/x', 'see [folder]'],
  ])('name %j in %j', (name, input, out) => expect(redact(input, { names: [name] })).toBe(out));

  it('replaces a longer name before a shorter one inside it', () => {
    expect(redact("Ann's iMac and Ann", { names: ['Ann', "Ann's iMac"] })).toBe('[name] and [name]');
  });

  it('takes the home folder out of any path, with blanks and in any case', () => {
    const home = { home: 'Ann Smith' };
    expect(redact('see /Users/Ann Smith and /users/ann smith/Music', home)).toBe('see [folder] and [folder]');
    expect(redact('C:\\Users\\Ann Smith\\Music broke', home)).toBe('[folder] broke');
    expect(redact('/home/Ann Smith', home)).toBe('/home/[name]');
    // Outside a path the folder's name is an ordinary word.
    expect(redact('ann smith called', home)).toBe('ann smith called');
    expect(redact('/Users/annabel', { home: 'ann' })).toBe('[folder]');
    expect(redact('see /x/annabel', { home: 'ann' })).toBe('see /x/annabel');
  });

  it('tells specific names from ordinary words', () => {
    expect(['Ann', "Ann's MacBook Pro", 'Grandma', 'Büro-Rechner'].map(isPrivateName)).toEqual([true, true, true, true]);
    expect(['Mac', 'iMac', 'Mac mini', 'My MacBook Air', 'Ab', 'PC 2', ''].map(isPrivateName)).toEqual([false, false, false, false, false, false, false]);
  });
});
