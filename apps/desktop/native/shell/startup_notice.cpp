/*
 * Tells the user, in their own language, why Kolvex did not open. A call starts with a kind of
 * notice and a folder: the system's preferred languages pick one row of a constant table, the kind
 * picks one body in that row, and the folder is filled into it. The finished title, body and
 * button text then go to a modal warning box, or to standard error on a platform that draws
 * nothing. Choosing the words, building the box and showing it are separate steps, so the words
 * can be made without any widget. The table is the one thing the steps share and it never changes,
 * but the Qt application object has to exist before a notice is shown.
 */
#include "startup_notice.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>

#include <array>
#include <iostream>
#include <string_view>

namespace kolvex::shell {
namespace {

// The texts of each notice in every language of the page, in one place.
// "%1" is the folder.
struct Texts {
  // A language tag written with a hyphen, as in "pt-BR"; letter case does not matter. An
  // underscore here would break the row: match() turns underscores into hyphens in the wanted tag
  // but not in this one, so "pt_BR" would be found neither whole nor by its language part.
  std::string_view code;
  // The order here is the order of the strings in each row of kTexts. All are of one type, so two
  // texts swapped in a row still compile and simply show the wrong message. The title serves both
  // as the window's title and as the box's first line, and the four between title and button are
  // the bodies, of which one notice uses one.
  std::string_view title, foreign, open, no_place, not_answering, button;
};

// The first row has to stay English, since startup_notice_text falls back to it by position. In
// each row the second and third texts after the code name the folder through "%1", and the rest
// have no place for it. Neighbouring literals join into one string, so a comma is what ends a
// text: one left out merges two texts and shifts all that follow in the row. The count must grow
// with the table; set higher than the rows given, it would add rows of empty strings.
constexpr std::array<Texts, 19> kTexts{{
    {"en", "Kolvex cannot open",
     "Kolvex keeps its files in the folder “%1”, but that folder belongs to another user of this Mac, so Kolvex "
     "cannot open safely. Ask whoever looks after this Mac to delete or rename that folder, then open Kolvex again.",
     "Kolvex keeps its files in the folder “%1”, but other users of this Mac can change that folder and Kolvex could "
     "not stop that, so it cannot open safely. Ask whoever looks after this Mac to make the folder yours alone, then "
     "open Kolvex again.",
     "Kolvex found no private place on this Mac to keep track of itself, so it cannot open safely. Restart the Mac "
     "and open Kolvex again. If this message comes back, ask whoever looks after this Mac for help.",
     "Kolvex is already open but is not answering. Wait a minute, then open it again. If it still does not come up, "
     "restart the Mac.",
     "OK"},
    {"uk", "Kolvex не вдається відкрити",
     "Kolvex зберігає свої файли в папці «%1», але ця папка належить іншому користувачеві цього Mac, тому Kolvex не "
     "може безпечно відкритися. Попросіть того, хто доглядає цей Mac, видалити або перейменувати цю папку, а потім "
     "знову відкрийте Kolvex.",
     "Kolvex зберігає свої файли в папці «%1», але інші користувачі цього Mac можуть змінювати цю папку, і Kolvex не "
     "зміг цьому запобігти, тому він не може безпечно відкритися. Попросіть того, хто доглядає цей Mac, зробити цю "
     "папку лише вашою, а потім знову відкрийте Kolvex.",
     "Kolvex не знайшов на цьому Mac приватного місця, щоб стежити за собою, тому не може безпечно відкритися. "
     "Перезавантажте Mac і знову відкрийте Kolvex. Якщо це повідомлення з’явиться знову, попросіть допомоги в того, "
     "хто доглядає цей Mac.",
     "Kolvex уже відкритий, але не відповідає. Зачекайте хвилину й відкрийте його знову. Якщо він так і не "
     "з’явиться, перезавантажте Mac.",
     "OK"},
    {"de", "Kolvex kann nicht geöffnet werden",
     "Kolvex speichert seine Dateien im Ordner „%1“, aber dieser Ordner gehört einem anderen Benutzer dieses Mac. "
     "Deshalb kann Kolvex nicht sicher geöffnet werden. Bitten Sie die Person, die diesen Mac betreut, den Ordner zu "
     "löschen oder umzubenennen, und öffnen Sie Kolvex dann erneut.",
     "Kolvex speichert seine Dateien im Ordner „%1“, aber andere Benutzer dieses Mac können diesen Ordner ändern, und "
     "Kolvex konnte das nicht verhindern. Deshalb kann Kolvex nicht sicher geöffnet werden. Bitten Sie die Person, "
     "die diesen Mac betreut, den Ordner nur für Sie zugänglich zu machen, und öffnen Sie Kolvex dann erneut.",
     "Kolvex hat auf diesem Mac keinen privaten Ort gefunden, um sich selbst zu verwalten, und kann deshalb nicht "
     "sicher geöffnet werden. Starten Sie den Mac neu und öffnen Sie Kolvex erneut. Wenn diese Meldung wieder "
     "erscheint, bitten Sie die Person, die diesen Mac betreut, um Hilfe.",
     "Kolvex ist bereits geöffnet, antwortet aber nicht. Warten Sie eine Minute und öffnen Sie Kolvex dann erneut. "
     "Wenn es immer noch nicht erscheint, starten Sie den Mac neu.",
     "OK"},
    {"es", "Kolvex no se puede abrir",
     "Kolvex guarda sus archivos en la carpeta «%1», pero esa carpeta pertenece a otro usuario de este Mac, así que "
     "Kolvex no puede abrirse con seguridad. Pida a quien cuida de este Mac que elimine esa carpeta o le cambie el "
     "nombre y vuelva a abrir Kolvex.",
     "Kolvex guarda sus archivos en la carpeta «%1», pero otros usuarios de este Mac pueden modificarla y Kolvex no ha "
     "podido impedirlo, así que no puede abrirse con seguridad. Pida a quien cuida de este Mac que deje esa carpeta "
     "solo para usted y vuelva a abrir Kolvex.",
     "Kolvex no ha encontrado en este Mac un lugar privado para llevar su propio control, así que no puede abrirse "
     "con seguridad. Reinicie el Mac y vuelva a abrir Kolvex. Si este mensaje aparece de nuevo, pida ayuda a quien "
     "cuida de este Mac.",
     "Kolvex ya está abierto, pero no responde. Espere un minuto y vuelva a abrirlo. Si sigue sin aparecer, reinicie "
     "el Mac.",
     "Aceptar"},
    {"fr", "Impossible d’ouvrir Kolvex",
     "Kolvex range ses fichiers dans le dossier « %1 », mais ce dossier appartient à un autre utilisateur de ce Mac : "
     "Kolvex ne peut donc pas s’ouvrir en toute sécurité. Demandez à la personne qui s’occupe de ce Mac de supprimer "
     "ou de renommer ce dossier, puis rouvrez Kolvex.",
     "Kolvex range ses fichiers dans le dossier « %1 », mais d’autres utilisateurs de ce Mac peuvent modifier ce "
     "dossier et Kolvex n’a pas pu l’empêcher : il ne peut donc pas s’ouvrir en toute sécurité. Demandez à la "
     "personne qui s’occupe de ce Mac de vous réserver ce dossier, puis rouvrez Kolvex.",
     "Kolvex n’a trouvé sur ce Mac aucun endroit privé pour garder la trace de lui-même : il ne peut donc pas "
     "s’ouvrir en toute sécurité. Redémarrez le Mac et rouvrez Kolvex. Si ce message revient, demandez de l’aide à "
     "la personne qui s’occupe de ce Mac.",
     "Kolvex est déjà ouvert mais ne répond pas. Attendez une minute, puis rouvrez-le. S’il n’apparaît toujours pas, "
     "redémarrez le Mac.",
     "OK"},
    {"it", "Impossibile aprire Kolvex",
     "Kolvex conserva i suoi file nella cartella «%1», ma quella cartella appartiene a un altro utente di questo Mac, "
     "quindi Kolvex non può aprirsi in sicurezza. Chiedi a chi si occupa di questo Mac di eliminare o rinominare "
     "quella cartella, poi apri di nuovo Kolvex.",
     "Kolvex conserva i suoi file nella cartella «%1», ma altri utenti di questo Mac possono modificarla e Kolvex non "
     "è riuscito a impedirlo, quindi non può aprirsi in sicurezza. Chiedi a chi si occupa di questo Mac di rendere "
     "quella cartella solo tua, poi apri di nuovo Kolvex.",
     "Kolvex non ha trovato su questo Mac un posto privato in cui tenere traccia di sé, quindi non può aprirsi in "
     "sicurezza. Riavvia il Mac e apri di nuovo Kolvex. Se questo messaggio ricompare, chiedi aiuto a chi si occupa "
     "di questo Mac.",
     "Kolvex è già aperto ma non risponde. Aspetta un minuto, poi aprilo di nuovo. Se ancora non compare, riavvia il "
     "Mac.",
     "OK"},
    {"nl", "Kolvex kan niet worden geopend",
     "Kolvex bewaart zijn bestanden in de map ‘%1’, maar die map is van een andere gebruiker van deze Mac. Daarom kan "
     "Kolvex niet veilig openen. Vraag degene die deze Mac beheert die map te verwijderen of een andere naam te geven "
     "en open Kolvex daarna opnieuw.",
     "Kolvex bewaart zijn bestanden in de map ‘%1’, maar andere gebruikers van deze Mac kunnen die map wijzigen en "
     "Kolvex kon dat niet voorkomen. Daarom kan Kolvex niet veilig openen. Vraag degene die deze Mac beheert die map "
     "alleen voor u toegankelijk te maken en open Kolvex daarna opnieuw.",
     "Kolvex vond op deze Mac geen privéplek om zichzelf bij te houden en kan daarom niet veilig openen. Herstart de "
     "Mac en open Kolvex opnieuw. Komt deze melding terug, vraag dan hulp aan degene die deze Mac beheert.",
     "Kolvex is al geopend, maar reageert niet. Wacht een minuut en open het dan opnieuw. Verschijnt het nog steeds "
     "niet, herstart dan de Mac.",
     "OK"},
    {"pl", "Nie można otworzyć Kolvex",
     "Kolvex przechowuje swoje pliki w folderze „%1”, ale ten folder należy do innego użytkownika tego Maca, więc "
     "Kolvex nie może się bezpiecznie otworzyć. Poproś osobę, która opiekuje się tym Makiem, o usunięcie tego "
     "folderu lub zmianę jego nazwy, a potem ponownie otwórz Kolvex.",
     "Kolvex przechowuje swoje pliki w folderze „%1”, ale inni użytkownicy tego Maca mogą zmieniać ten folder, a "
     "Kolvex nie zdołał temu zapobiec, więc nie może się bezpiecznie otworzyć. Poproś osobę, która opiekuje się tym "
     "Makiem, aby ten folder był dostępny tylko dla Ciebie, a potem ponownie otwórz Kolvex.",
     "Kolvex nie znalazł na tym Macu prywatnego miejsca, w którym mógłby śledzić swoje działanie, więc nie może się "
     "bezpiecznie otworzyć. Uruchom ponownie Maca i otwórz Kolvex jeszcze raz. Jeśli ten komunikat wróci, poproś o "
     "pomoc osobę, która opiekuje się tym Makiem.",
     "Kolvex jest już otwarty, ale nie odpowiada. Poczekaj minutę i otwórz go ponownie. Jeśli nadal się nie pojawi, "
     "uruchom ponownie Maca.",
     "OK"},
    {"pt-BR", "Não foi possível abrir o Kolvex",
     "O Kolvex guarda seus arquivos na pasta “%1”, mas essa pasta pertence a outro usuário deste Mac, então o Kolvex "
     "não pode abrir com segurança. Peça a quem cuida deste Mac para apagar ou renomear essa pasta e depois abra o "
     "Kolvex de novo.",
     "O Kolvex guarda seus arquivos na pasta “%1”, mas outros usuários deste Mac podem alterar essa pasta e o Kolvex "
     "não conseguiu impedir isso, então não pode abrir com segurança. Peça a quem cuida deste Mac para deixar essa "
     "pasta só para você e depois abra o Kolvex de novo.",
     "O Kolvex não encontrou neste Mac um lugar privado para acompanhar a si mesmo, então não pode abrir com "
     "segurança. Reinicie o Mac e abra o Kolvex de novo. Se esta mensagem voltar, peça ajuda a quem cuida deste Mac.",
     "O Kolvex já está aberto, mas não está respondendo. Espere um minuto e abra-o de novo. Se ele ainda não "
     "aparecer, reinicie o Mac.",
     "OK"},
    {"tr", "Kolvex açılamıyor",
     "Kolvex dosyalarını “%1” klasöründe saklar, ancak bu klasör bu Mac'in başka bir kullanıcısına ait; bu yüzden "
     "Kolvex güvenle açılamıyor. Bu Mac ile ilgilenen kişiden bu klasörü silmesini ya da adını değiştirmesini isteyin, "
     "ardından Kolvex'i yeniden açın.",
     "Kolvex dosyalarını “%1” klasöründe saklar, ancak bu Mac'in diğer kullanıcıları bu klasörü değiştirebiliyor ve "
     "Kolvex bunu engelleyemedi; bu yüzden güvenle açılamıyor. Bu Mac ile ilgilenen kişiden bu klasörü yalnızca size "
     "ait yapmasını isteyin, ardından Kolvex'i yeniden açın.",
     "Kolvex bu Mac'te kendini takip edebileceği özel bir yer bulamadı; bu yüzden güvenle açılamıyor. Mac'i yeniden "
     "başlatın ve Kolvex'i tekrar açın. Bu ileti yeniden çıkarsa bu Mac ile ilgilenen kişiden yardım isteyin.",
     "Kolvex zaten açık ama yanıt vermiyor. Bir dakika bekleyin, sonra yeniden açın. Hâlâ görünmezse Mac'i yeniden "
     "başlatın.",
     "Tamam"},
    {"ja", "Kolvex を開けません",
     "Kolvex はファイルを「%1」フォルダに保存していますが、このフォルダはこの Mac の別のユーザのものです。そのため、"
     "Kolvex を安全に開けません。この Mac を管理している人に、このフォルダを削除するか名前を変更してもらってから、"
     "もう一度 Kolvex を開いてください。",
     "Kolvex はファイルを「%1」フォルダに保存していますが、この Mac のほかのユーザがこのフォルダを変更でき、Kolvex は"
     "それを防げませんでした。そのため、Kolvex を安全に開けません。この Mac を管理している人に、このフォルダをあなた"
     "専用にしてもらってから、もう一度 Kolvex を開いてください。",
     "Kolvex はこの Mac 上に自分の状態を管理するための専用の場所を見つけられなかったため、安全に開けません。Mac を"
     "再起動してから、もう一度 Kolvex を開いてください。このメッセージがまた表示される場合は、この Mac を管理している"
     "人に相談してください。",
     "Kolvex はすでに開いていますが、応答していません。1 分ほど待ってから、もう一度開いてください。それでも表示され"
     "ない場合は、Mac を再起動してください。",
     "OK"},
    {"ko", "Kolvex를 열 수 없습니다",
     "Kolvex는 파일을 ‘%1’ 폴더에 보관하는데, 이 폴더는 이 Mac의 다른 사용자 소유입니다. 그래서 Kolvex를 안전하게 열 "
     "수 없습니다. 이 Mac을 관리하는 분께 이 폴더를 삭제하거나 이름을 바꿔 달라고 한 다음 Kolvex를 다시 여세요.",
     "Kolvex는 파일을 ‘%1’ 폴더에 보관하는데, 이 Mac의 다른 사용자가 이 폴더를 변경할 수 있고 Kolvex가 이를 막지 "
     "못했습니다. 그래서 Kolvex를 안전하게 열 수 없습니다. 이 Mac을 관리하는 분께 이 폴더를 본인만 쓸 수 있게 해 "
     "달라고 한 다음 Kolvex를 다시 여세요.",
     "Kolvex가 이 Mac에서 자신의 상태를 관리할 개인 공간을 찾지 못해 안전하게 열 수 없습니다. Mac을 재시동한 다음 "
     "Kolvex를 다시 여세요. 이 메시지가 다시 나타나면 이 Mac을 관리하는 분께 도움을 요청하세요.",
     "Kolvex가 이미 열려 있지만 응답하지 않습니다. 1분 정도 기다린 다음 다시 여세요. 그래도 나타나지 않으면 Mac을 "
     "재시동하세요.",
     "확인"},
    {"cs", "Kolvex nelze otevřít",
     "Kolvex ukládá své soubory do složky „%1“, ale tato složka patří jinému uživateli tohoto Macu, a proto se Kolvex "
     "nemůže bezpečně otevřít. Požádejte toho, kdo se o tento Mac stará, aby složku smazal nebo přejmenoval, a pak "
     "Kolvex otevřete znovu.",
     "Kolvex ukládá své soubory do složky „%1“, ale ostatní uživatelé tohoto Macu mohou tuto složku měnit a Kolvex "
     "tomu nedokázal zabránit, a proto se nemůže bezpečně otevřít. Požádejte toho, kdo se o tento Mac stará, aby "
     "složku zpřístupnil jen vám, a pak Kolvex otevřete znovu.",
     "Kolvex na tomto Macu nenašel soukromé místo, kde by mohl sledovat sám sebe, a proto se nemůže bezpečně "
     "otevřít. Restartujte Mac a otevřete Kolvex znovu. Pokud se tato zpráva objeví znovu, požádejte o pomoc toho, "
     "kdo se o tento Mac stará.",
     "Kolvex je už otevřený, ale neodpovídá. Počkejte minutu a otevřete ho znovu. Pokud se stále neobjeví, "
     "restartujte Mac.",
     "OK"},
    {"ro", "Kolvex nu se poate deschide",
     "Kolvex își păstrează fișierele în dosarul „%1”, dar acest dosar aparține altui utilizator al acestui Mac, așa "
     "că Kolvex nu se poate deschide în siguranță. Rugați persoana care se ocupă de acest Mac să șteargă sau să "
     "redenumească dosarul, apoi deschideți din nou Kolvex.",
     "Kolvex își păstrează fișierele în dosarul „%1”, dar alți utilizatori ai acestui Mac pot modifica dosarul, iar "
     "Kolvex nu a putut împiedica acest lucru, așa că nu se poate deschide în siguranță. Rugați persoana care se ocupă "
     "de acest Mac să facă dosarul doar al dumneavoastră, apoi deschideți din nou Kolvex.",
     "Kolvex nu a găsit pe acest Mac un loc privat în care să își țină evidența, așa că nu se poate deschide în "
     "siguranță. Reporniți Mac-ul și deschideți din nou Kolvex. Dacă mesajul apare din nou, cereți ajutor persoanei "
     "care se ocupă de acest Mac.",
     "Kolvex este deja deschis, dar nu răspunde. Așteptați un minut, apoi deschideți-l din nou. Dacă tot nu apare, "
     "reporniți Mac-ul.",
     "OK"},
    {"hu", "A Kolvex nem nyitható meg",
     "A Kolvex a fájljait a(z) „%1” mappában tárolja, de ez a mappa a Mac egy másik felhasználójáé, ezért a Kolvex "
     "nem nyitható meg biztonságosan. Kérje meg azt, aki ezt a Macet gondozza, hogy törölje vagy nevezze át a "
     "mappát, majd nyissa meg újra a Kolvexet.",
     "A Kolvex a fájljait a(z) „%1” mappában tárolja, de a Mac más felhasználói is módosíthatják ezt a mappát, és a "
     "Kolvex ezt nem tudta megakadályozni, ezért nem nyitható meg biztonságosan. Kérje meg azt, aki ezt a Macet "
     "gondozza, hogy a mappát csak Ön érhesse el, majd nyissa meg újra a Kolvexet.",
     "A Kolvex nem talált ezen a Macen privát helyet, ahol nyomon követheti magát, ezért nem nyitható meg "
     "biztonságosan. Indítsa újra a Macet, és nyissa meg újra a Kolvexet. Ha ez az üzenet ismét megjelenik, kérjen "
     "segítséget attól, aki ezt a Macet gondozza.",
     "A Kolvex már meg van nyitva, de nem válaszol. Várjon egy percet, majd nyissa meg újra. Ha így sem jelenik meg, "
     "indítsa újra a Macet.",
     "OK"},
    {"id", "Kolvex tidak dapat dibuka",
     "Kolvex menyimpan berkasnya di folder “%1”, tetapi folder itu milik pengguna lain di Mac ini, jadi Kolvex tidak "
     "dapat dibuka dengan aman. Minta orang yang merawat Mac ini untuk menghapus atau mengganti nama folder itu, lalu "
     "buka Kolvex lagi.",
     "Kolvex menyimpan berkasnya di folder “%1”, tetapi pengguna lain di Mac ini dapat mengubah folder itu dan Kolvex "
     "tidak dapat mencegahnya, jadi Kolvex tidak dapat dibuka dengan aman. Minta orang yang merawat Mac ini untuk "
     "menjadikan folder itu hanya milik Anda, lalu buka Kolvex lagi.",
     "Kolvex tidak menemukan tempat pribadi di Mac ini untuk mencatat dirinya sendiri, jadi Kolvex tidak dapat dibuka "
     "dengan aman. Mulai ulang Mac, lalu buka Kolvex lagi. Jika pesan ini muncul lagi, minta bantuan orang yang "
     "merawat Mac ini.",
     "Kolvex sudah terbuka tetapi tidak merespons. Tunggu satu menit, lalu buka lagi. Jika masih belum muncul, mulai "
     "ulang Mac.",
     "OK"},
    {"sv", "Kolvex kan inte öppnas",
     "Kolvex sparar sina filer i mappen ”%1”, men den mappen tillhör en annan användare på den här Macen, så Kolvex "
     "kan inte öppnas säkert. Be den som tar hand om den här Macen att radera eller byta namn på mappen och öppna "
     "sedan Kolvex igen.",
     "Kolvex sparar sina filer i mappen ”%1”, men andra användare på den här Macen kan ändra mappen och Kolvex kunde "
     "inte hindra det, så Kolvex kan inte öppnas säkert. Be den som tar hand om den här Macen att göra mappen till "
     "bara din och öppna sedan Kolvex igen.",
     "Kolvex hittade ingen privat plats på den här Macen att hålla reda på sig själv, så Kolvex kan inte öppnas "
     "säkert. Starta om Macen och öppna Kolvex igen. Om meddelandet kommer tillbaka, be den som tar hand om den här "
     "Macen om hjälp.",
     "Kolvex är redan öppet men svarar inte. Vänta en minut och öppna det sedan igen. Om det fortfarande inte visas, "
     "starta om Macen.",
     "OK"},
    {"nb", "Kolvex kan ikke åpnes",
     "Kolvex lagrer filene sine i mappen «%1», men den mappen tilhører en annen bruker på denne Macen, så Kolvex kan "
     "ikke åpnes trygt. Be den som tar seg av denne Macen, om å slette mappen eller gi den nytt navn, og åpne "
     "deretter Kolvex igjen.",
     "Kolvex lagrer filene sine i mappen «%1», men andre brukere på denne Macen kan endre mappen, og Kolvex klarte "
     "ikke å hindre det, så Kolvex kan ikke åpnes trygt. Be den som tar seg av denne Macen, om å gjøre mappen til "
     "bare din, og åpne deretter Kolvex igjen.",
     "Kolvex fant ikke noe privat sted på denne Macen til å holde styr på seg selv, så Kolvex kan ikke åpnes trygt. "
     "Start Macen på nytt og åpne Kolvex igjen. Hvis meldingen kommer tilbake, be den som tar seg av denne Macen, om "
     "hjelp.",
     "Kolvex er allerede åpent, men svarer ikke. Vent et minutt og åpne det igjen. Hvis det fortsatt ikke vises, "
     "start Macen på nytt.",
     "OK"},
    {"da", "Kolvex kan ikke åbnes",
     "Kolvex gemmer sine filer i mappen “%1”, men den mappe tilhører en anden bruger af denne Mac, så Kolvex kan ikke "
     "åbnes sikkert. Bed den, der passer denne Mac, om at slette mappen eller give den et nyt navn, og åbn derefter "
     "Kolvex igen.",
     "Kolvex gemmer sine filer i mappen “%1”, men andre brugere af denne Mac kan ændre mappen, og Kolvex kunne ikke "
     "forhindre det, så Kolvex kan ikke åbnes sikkert. Bed den, der passer denne Mac, om at gøre mappen til kun din, "
     "og åbn derefter Kolvex igen.",
     "Kolvex fandt intet privat sted på denne Mac til at holde styr på sig selv, så Kolvex kan ikke åbnes sikkert. "
     "Genstart din Mac, og åbn Kolvex igen. Hvis beskeden kommer igen, så bed den, der passer denne Mac, om hjælp.",
     "Kolvex er allerede åbent, men svarer ikke. Vent et minut, og åbn det derefter igen. Hvis det stadig ikke kommer "
     "frem, så genstart din Mac.",
     "OK"},
}};

// The length is passed along because a string_view does not promise a closing zero byte. The bytes
// are read as UTF-8, so the literals of the table have to be compiled as UTF-8 too, or every text
// beyond ASCII comes out garbled.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// As the page picks its language: a whole tag first, then its language
// alone (Norwegian of either kind is Bokmål).
const Texts* match(const QString& tag) {
  // An empty tag names no language. It counts as not found, and the caller goes on to its next
  // tag.
  if (tag.isEmpty()) return nullptr;
  // Brings both common spellings to one form: "de_AT" and "de-AT" both become "de-at". QString
  // lowers letters the same way under every system locale, so on a Turkish system "ID" still
  // becomes "id" and finds Indonesian.
  const auto lower = tag.toLower().replace('_', '-');
  // The whole tag is tried against every row before any looser match. No two rows share a language
  // today, so the second pass alone would find the same row; the order starts to matter once a
  // language has two, say "pt-BR" beside a "pt-PT", where a loose match could stop at the wrong
  // one.
  for (const auto& t : kTexts)
    if (text(t.code).toLower() == lower) return &t;
  // The part before the first hyphen, or the whole tag when it has none: "zh-hant-tw" gives "zh",
  // "fr" stays "fr".
  auto base = lower.section('-', 0, 0);
  // "nn-NO" is cut to "nn" and becomes "nb" here, and a plain "no" does too. Were a row "nn" added
  // to the table, a bare "nn" would find it in the pass above, but "nn-NO" would still be sent to
  // "nb" by this line.
  if (base == "no" || base == "nn") base = "nb";
  // The row's code is cut in the same way, so a wanted "pt-PT" reaches the "pt-BR" row. Whole
  // language parts are compared, not beginnings: a tag "c" does not match "cs". Of several rows
  // with the same language the first in the table would win.
  for (const auto& t : kTexts)
    if (text(t.code).toLower().section('-', 0, 0) == base) return &t;
  // Null means this tag has no row, as for "zh-Hans"; it leaves the choice of a fallback to the
  // caller. A pointer that is returned points into the constant table and so stays valid for the
  // life of the program.
  return nullptr;
}

}  // namespace

// Turns a notice into finished words without touching a widget. `languages` is read in order of
// preference, the most wanted first, and may be empty. `folder` is put in exactly as given,
// unquoted and unescaped, so whoever displays the result has to treat the body as plain text. For
// the two notices whose texts do not name a folder it has no effect.
StartupNoticeText startup_notice_text(StartupNotice notice, const QString& folder, const QStringList& languages) {
  // Starting from the English row keeps the pointer from ever being null, with an empty list as
  // well as with one that matches nothing.
  const Texts* t = &kTexts[0];
  // The first tag with any match decides, even a loose one. With "zh-Hans", "pt-PT", "fr-FR" the
  // first finds nothing, the second finds the "pt-BR" row, and French is not looked at.
  for (const auto& tag : languages)
    if (const auto* found = match(tag)) {
      t = found;
      // Without this stop, each later match would replace the earlier one and the least wanted
      // language would win.
      break;
    }
  // Stays empty if the notice is none of the cases below; the result would then have a title and a
  // button but no explanation.
  std::string_view body;
  // There is no default case, which lets a compiler that checks enum switches point out a notice
  // added later without a text here. A new notice also needs its own field in Texts and a string
  // in every row.
  switch (notice) {
    case StartupNotice::data_folder_of_another_user: body = t->foreign; break;
    case StartupNotice::data_folder_open_to_others: body = t->open; break;
    case StartupNotice::no_private_place: body = t->no_place; break;
    case StartupNotice::not_answering: body = t->not_answering; break;
  }
  auto filled = text(body);
  // QString::arg prints a warning when the text has no marker to fill, as with the two bodies that
  // name no folder, hence the check. It is called just once, so a folder whose own name contains
  // "%1" is inserted as it is and not filled in again.
  if (filled.contains(QStringLiteral("%1"))) filled = filled.arg(folder);
  // The values are matched to the fields by position: title, body, button.
  return {text(t->title), filled, text(t->button)};
}

// Builds the box but does not show it; the caller owns it and decides when to run it. As with any
// widget, the application object must exist first. Text may come from a folder's name, so both
// text parts are set to be shown literally.
std::unique_ptr<QMessageBox> startup_notice_box(const StartupNoticeText& t) {
  // The Mac shows no title on such a box: the title is its first line too.
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, t.title, t.title, QMessageBox::NoButton);
  // This covers the main text, here the title. The informative text has its own label and is dealt
  // with separately below.
  box->setTextFormat(Qt::PlainText);
  // Has to come before the search for the label, which recognises it by the body it already holds.
  box->setInformativeText(t.body);
  // The box guesses the informative text's format from what it holds, and
  // would open its links: a folder named with a tag would change the text.
  for (auto* label : box->findChildren<QLabel*>()) {
    // The box offers no direct access to this label, so it is picked out from its other labels by
    // its text. The comparison is exact: if the body were altered on its way into the box, no
    // label would match and the format would go on being guessed.
    if (label->text() != t.body) continue;
    // A folder called "<b>x</b>" now appears with its tags as ordinary characters, so the user
    // sees the real name to look for.
    label->setTextFormat(Qt::PlainText);
    // Keeps a click in the text from starting a browser, whatever the folder's name contains.
    label->setOpenExternalLinks(false);
  }
  // The box was made with no standard button, so this is its single one, worded by the table and
  // not by Qt's own translations. Being alone, it is also what the Escape key stands for. The box
  // owns it and deletes it.
  box->addButton(t.button, QMessageBox::AcceptRole);
  return box;
}

// Tells whether a window would reach a screen, judged by the name of the Qt platform in use. Qt
// knows that name once the application object is made; asked earlier it is empty, and the answer
// would be true.
bool can_be_seen() {
  const auto platform = QGuiApplication::platformName();
  // Any name besides these two counts as visible, so a platform not known here gets the box.
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Returns once the user has closed the box, or right away when the text goes to standard error. It
// runs a nested event loop for the box, so it belongs on the main thread, and timers or notifiers
// already set up can fire while the notice is open.
void show_startup_notice(StartupNotice notice, const QString& folder) {
  // The system's list comes in the user's order of preference, which is the order the choice of a
  // row relies on. Both ways of showing the notice use this one text, so they cannot differ in
  // wording.
  const auto t = startup_notice_text(notice, folder, QLocale::system().uiLanguages());
  // Running the box without a screen would wait for a click that never comes, and the launch would
  // hang instead of ending.
  if (!can_be_seen()) {
    // No one could close a box here; the program's output is where the
    // owner looks.
    std::cerr << t.title.toStdString() << ": " << t.body.toStdString() << std::endl;
    // Leaves before any box is built. The line above has been flushed by then, so the message is
    // out even if the process ends at once.
    return;
  }
  // The temporary pointer lives until the end of this statement, so the box outlasts its own event
  // loop and is deleted straight after. The result is ignored, since one button leaves nothing to
  // tell apart.
  startup_notice_box(t)->exec();
}

}  // namespace kolvex::shell
