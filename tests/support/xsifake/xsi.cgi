# The XSI server of the tests: one CGI script behind lighttpd for every request under
# "/com.broadsoft.xsi-actions/v2.0/user/<id>/", and lighttpd's error handler (requests it refused,
# such as a wrong login). Its data lies in the folder "xsi" beside the document root, written by
# support::XsiServer:
#   settings              "page_size=<n>": entries per page when a request asks for no "results";
#                         "filter=1": a GET with search parameters gets only the entries that match
#   docs/<hex path>.xml   the document of a path below the user ("directories/Group"), served paged;
#                         POST "directories/Personal" adds the entry of its body to that document,
#                         DELETE "directories/Personal/<name>" removes the first entry of the name
#   services/<hex user/name>.xml
#                         a user's service below "services/" once set or changed (GET, PUT); the
#                         starting state comes from SERVICES
#                         services/BroadWorksAnywhere keeps the user's locations as
#                         "BroadWorksAnywhereLocation" elements below "locations"
#                         calls: GET "calls" and "calls/<id>" are documents (XsiServer::calls);
#                         PUT "calls/<id>/Park" and "calls/<id>/GroupCallPark" answer 200 for a
#                         call with a document, 404 otherwise; POST "calls/parkretrieve" 200 for a
#                         "CallStartInfo" body, 400 otherwise
#   answers/<n>.answer    scripted answers, "key=value" lines (method, path, query, status,
#                         content_type, delay_ms, times, has_body) with <n>.body; the newest that
#                         fits answers
#   requests/<n>/         one folder per request: method, path, query, user, content_type, body, status
# Paths are matched decoded; the log keeps them as sent.
import base64
import fcntl
import os
import re
import sys
import time
import urllib.parse
import xml.etree.ElementTree as ET

HERE = os.path.join(os.path.dirname(os.path.abspath(os.environ.get("SCRIPT_FILENAME", __file__))), "..", "xsi")
USER_PREFIX = "/com.broadsoft.xsi-actions/v2.0/user/"
ENTRY_ELEMENTS = {"entry", "directoryDetails", "commonPhoneEntry", "contact"}
COUNT_ELEMENTS = ("startIndex", "numberOfRecords", "totalAvailableRecords")
XSI_NAMESPACE = "http://schema.broadsoft.com/xsi"
# The services below "services/", with the children of the document a user starts from.
SERVICES = {
    "CallingLineIDDeliveryBlocking": "<active>false</active>",
    "AnonymousCallRejection": "<active>false</active>",
    "RemoteOffice": "<active>false</active>",
    "SimultaneousRingPersonal": "<active>false</active><incomingCalls>Do not Ring if on a Call</incomingCalls>",
}
REASONS = {200: "OK", 201: "Created", 204: "No Content", 400: "Bad Request", 401: "Unauthorized",
           403: "Forbidden", 404: "Not Found", 408: "Request Timeout", 409: "Conflict", 500: "Internal Server Error"}


class Locked:
    """Serialises the request numbers and the answers' counters between concurrent requests."""

    def __enter__(self):
        self.file = open(os.path.join(HERE, "lock"), "a")
        fcntl.flock(self.file, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()


def read_pairs(path):
    pairs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            pairs[key] = value
    return pairs


def write_pairs(path, pairs):
    with open(path + ".new", "w", encoding="utf-8") as f:
        for key, value in pairs.items():
            f.write(f"{key}={value}\n")
    os.replace(path + ".new", path)


def request_user():
    header = os.environ.get("HTTP_AUTHORIZATION", "")
    if not header.lower().startswith("basic "):
        return ""
    try:
        return base64.b64decode(header[6:].strip()).decode("utf-8", "replace").partition(":")[0]
    except ValueError:
        return ""


def log_request(raw_path, query, body, status):
    folder = os.path.join(HERE, "requests")
    os.makedirs(folder, exist_ok=True)
    fields = {"method": os.environ.get("REQUEST_METHOD", ""), "path": raw_path, "query": query,
              "user": request_user(), "content_type": os.environ.get("CONTENT_TYPE", ""), "status": str(status)}
    with Locked():
        number = len([name for name in os.listdir(folder) if name.isdigit()]) + 1
        staging = os.path.join(folder, f".{number}")
        os.makedirs(staging)
        for key, value in fields.items():
            with open(os.path.join(staging, key), "w", encoding="utf-8") as f:
                f.write(value)
        with open(os.path.join(staging, "body"), "wb") as f:
            f.write(body)
        os.rename(staging, os.path.join(folder, str(number)))


def find_answer(method, path, query):
    """The newest scripted answer that fits, its use counted; None without one."""
    folder = os.path.join(HERE, "answers")
    if not os.path.isdir(folder):
        return None
    with Locked():
        numbers = sorted((int(name[:-7]) for name in os.listdir(folder) if name.endswith(".answer")), reverse=True)
        for number in numbers:
            path_of = os.path.join(folder, f"{number}.answer")
            answer = read_pairs(path_of)
            if answer["method"] != method or answer["path"] != path or answer["query"] not in query:
                continue
            times = int(answer["times"])
            if times == 0:
                continue
            if times > 0:
                answer["times"] = str(times - 1)
                write_pairs(path_of, answer)
            if answer["has_body"] == "1":
                with open(os.path.join(folder, f"{number}.body"), "rb") as f:
                    answer["body"] = f.read()
            return answer
    return None


def local_name(tag):
    return tag.rpartition("}")[2]


# Search parameters and the elements of an entry they are matched against.
SEARCH_PARAMETERS = {"firstName": "firstName", "lastName": "lastName", "name": "name", "number": "number",
                     "extension": "extension", "mobile": "mobile", "emailAddress": "emailAddress",
                     "department": "department", "userId": "userId"}


def value_matches(text, wanted):
    """An XSI search value: "*" at either end is a wildcard; letter case is ignored."""
    text, wanted = (text or "").lower(), wanted.lower()
    front, back = wanted.startswith("*"), wanted.endswith("*") and len(wanted) > 1
    core = wanted[1 if front else 0:len(wanted) - (1 if back else 0)]
    if front and back:
        return core in text
    if front:
        return text.endswith(core)
    if back:
        return text.startswith(core)
    return text == core


def entry_matches(entry, params):
    checks = []
    for key, values in params.items():
        if key not in SEARCH_PARAMETERS:
            continue
        texts = [child.text for child in entry.iter() if local_name(child.tag) == SEARCH_PARAMETERS[key]]
        checks.append(any(value_matches(text, values[0]) for text in texts))
    if not checks:
        return True
    either = params.get("searchCriteriaModeOr", ["False"])[0].lower() == "true"
    return any(checks) if either else all(checks)


def paged(document, query):
    """The document with the window of entries the query asks for and its counts."""
    settings = read_pairs(os.path.join(HERE, "settings"))
    params = urllib.parse.parse_qs(query)
    try:
        start = max(1, int(params.get("start", ["1"])[0]))
    except ValueError:
        start = 1
    try:
        results = int(params.get("results", [settings.get("page_size", "0")])[0])
    except ValueError:
        results = int(settings.get("page_size", "0"))
    declared = re.match(rb"<\?xml[^>]*encoding=[\"']([^\"']+)", document)
    encoding = declared.group(1).decode() if declared else "UTF-8"
    root = ET.fromstring(document)
    namespace = root.tag[1:].partition("}")[0] if root.tag.startswith("{") else ""
    if namespace:
        ET.register_namespace("", namespace)
    entries = [(parent, child) for parent in root.iter() for child in list(parent) if local_name(child.tag) in ENTRY_ELEMENTS]
    if settings.get("filter") == "1":
        unmatched = [(parent, child) for parent, child in entries if not entry_matches(child, params)]
        for parent, child in unmatched:
            parent.remove(child)
        entries = [pair for pair in entries if pair not in unmatched]
    window = entries[start - 1:start - 1 + results] if results > 0 else entries[start - 1:]
    kept = {id(child) for _, child in window}
    for parent, child in entries:
        if id(child) not in kept:
            parent.remove(child)
    values = {"startIndex": start, "numberOfRecords": len(window), "totalAvailableRecords": len(entries)}
    for position, name in enumerate(COUNT_ELEMENTS):
        element = next((child for child in root if local_name(child.tag) == name), None)
        if element is None:
            element = ET.Element(f"{{{namespace}}}{name}" if namespace else name)
            root.insert(position, element)
        element.text = str(values[name])
    return ET.tostring(root, encoding=encoding, xml_declaration=True)


def service_file(user, name):
    return os.path.join(HERE, "services", f"{user}/{name}".encode().hex() + ".xml")


def service_document(user, name):
    path = service_file(user, name)
    if os.path.exists(path):
        with open(path, "rb") as f:
            return f.read()
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<{name} xmlns="{XSI_NAMESPACE}">'
            f"{SERVICES[name]}</{name}>").encode()


def change_service(user, name, body):
    """PUT: each element sent replaces the user's element of that name, or is added; 200, or 400
    for a body that is not the service's document."""
    try:
        sent = ET.fromstring(body)
    except ET.ParseError:
        return 400
    if sent.tag != f"{{{XSI_NAMESPACE}}}{name}":
        return 400
    ET.register_namespace("", XSI_NAMESPACE)
    with Locked():
        kept = ET.fromstring(service_document(user, name))
        for child in sent:
            old = kept.find(child.tag)
            if old is None:
                kept.append(child)
            else:
                position = list(kept).index(old)
                kept.remove(old)
                kept.insert(position, child)
        os.makedirs(os.path.dirname(service_file(user, name)), exist_ok=True)
        with open(service_file(user, name) + ".new", "wb") as f:
            f.write(ET.tostring(kept, encoding="UTF-8", xml_declaration=True))
        os.replace(service_file(user, name) + ".new", service_file(user, name))
    return 200


ANYWHERE = "BroadWorksAnywhere"
ANYWHERE_LOCATION = "BroadWorksAnywhereLocation"
# The elements of a location, as a detail gives them.
LOCATION_ELEMENTS = ("phoneNumber", "description", "active", "outboundAlternateNumber", "broadworksCallControl",
                     "useDiversionInhibitor", "answerConfirmationRequired")
NS = f"{{{XSI_NAMESPACE}}}"


def anywhere_state(user):
    """The user's service as kept: the alert flag and the locations in full."""
    path = service_file(user, ANYWHERE)
    if os.path.exists(path):
        with open(path, "rb") as f:
            return ET.fromstring(f.read())
    root = ET.Element(NS + ANYWHERE)
    ET.SubElement(root, NS + "alertAllLocationsForClickToDialCalls").text = "false"
    ET.SubElement(root, NS + "locations")
    return root


def keep_anywhere(user, root):
    path = service_file(user, ANYWHERE)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".new", "wb") as f:
        f.write(ET.tostring(root, encoding="UTF-8", xml_declaration=True))
    os.replace(path + ".new", path)


def location_number(location):
    return location.findtext(NS + "phoneNumber") or ""


def find_location(root, number):
    return next((entry for entry in root.find(NS + "locations") if location_number(entry) == number), None)


def document_of(element):
    ET.register_namespace("", XSI_NAMESPACE)
    return ET.tostring(element, encoding="UTF-8", xml_declaration=True)


def anywhere_list(user, root):
    """GET of the service: the flag and each location's summary with its address."""
    out = ET.Element(NS + ANYWHERE)
    ET.SubElement(out, NS + "alertAllLocationsForClickToDialCalls").text = \
        root.findtext(NS + "alertAllLocationsForClickToDialCalls") or "false"
    listed = ET.SubElement(out, NS + "locations")
    for entry in root.find(NS + "locations"):
        summary = ET.SubElement(listed, NS + "location")
        ET.SubElement(summary, NS + "phoneNumber").text = location_number(entry)
        ET.SubElement(summary, NS + "description").text = entry.findtext(NS + "description") or ""
        ET.SubElement(summary, NS + "active").text = entry.findtext(NS + "active") or "false"
        ET.SubElement(summary, NS + "locationUri").text = \
            f"{USER_PREFIX}{user}/services/{ANYWHERE}/Location/{urllib.parse.quote(location_number(entry), safe='+')}"
    return document_of(out)


def sent_location(body):
    """The location document of a request body, None when it is not one."""
    try:
        sent = ET.fromstring(body)
    except ET.ParseError:
        return None
    return sent if sent.tag == NS + ANYWHERE_LOCATION else None


def anywhere(method, user, below, raw_below, body):
    """The Anywhere service and its locations: (status, body), None for a path that is none of them.
    The location's number is its path segment as sent, decoded."""
    if below == f"services/{ANYWHERE}":
        if method == "GET":
            with Locked():
                return 200, anywhere_list(user, anywhere_state(user))
        if method == "PUT":
            try:
                sent = ET.fromstring(body)
            except ET.ParseError:
                return 400, b""
            if sent.tag != NS + ANYWHERE:
                return 400, b""
            with Locked():
                root = anywhere_state(user)
                flag = sent.findtext(NS + "alertAllLocationsForClickToDialCalls")
                if flag is not None:
                    root.find(NS + "alertAllLocationsForClickToDialCalls").text = flag
                keep_anywhere(user, root)
            return 200, b""
        return 404, b""
    prefix = f"services/{ANYWHERE}/Location/"
    if not raw_below.startswith(prefix) or "/" in raw_below[len(prefix):]:
        return None
    number = urllib.parse.unquote(raw_below[len(prefix):])
    with Locked():
        root = anywhere_state(user)
        kept = find_location(root, number)
        if method == "GET":
            return (200, document_of(kept)) if kept is not None else (404, b"")
        if method == "DELETE":
            if kept is None:
                return 404, b""
            root.find(NS + "locations").remove(kept)
            keep_anywhere(user, root)
            return 200, b""
        sent = sent_location(body)
        if method not in ("POST", "PUT") or sent is None:
            return 400, b""
        if method == "POST":
            new_number = location_number(sent)
            if not new_number or new_number != number or kept is not None:
                return 409 if kept is not None else 400, b""
            entry = ET.SubElement(root.find(NS + "locations"), NS + ANYWHERE_LOCATION)
            for name in LOCATION_ELEMENTS:
                ET.SubElement(entry, NS + name).text = sent.findtext(NS + name) or \
                    ("false" if name not in ("phoneNumber", "description", "outboundAlternateNumber") else "")
            entry.find(NS + "phoneNumber").text = new_number
        else:
            if kept is None:
                return 404, b""
            for child in sent:
                name = local_name(child.tag)
                if name in LOCATION_ELEMENTS:
                    kept.find(NS + name).text = child.text or ""
        keep_anywhere(user, root)
    return 200, b""


def call_park(method, below, query, body):
    """Park, group park and retrieve: (status, body), None for a path that is none of them. A call
    is the server's while "calls/<id>" has a document."""
    if below == "calls/parkretrieve":
        if method != "POST":
            return 404, b""
        try:
            sent = ET.fromstring(body)
        except ET.ParseError:
            return 400, b""
        return (200, b"") if sent.tag == NS + "CallStartInfo" else (400, b"")
    match = re.fullmatch(r"calls/([^/]+)/(Park|GroupCallPark)", below)
    if match is None:
        return None
    if method != "PUT":
        return 404, b""
    known = os.path.exists(os.path.join(HERE, "docs", f"calls/{match.group(1)}".encode().hex() + ".xml"))
    return (200, b"") if known else (404, b"")


PERSONAL = "directories/Personal"


def personal(method, below, raw_below, body):
    """POST of an entry to the personal directory and DELETE of one by name: (status, body), None
    for another request (a POST whose body holds no entry too). The name is the last path segment
    as sent, decoded."""
    document_file = os.path.join(HERE, "docs", PERSONAL.encode().hex() + ".xml")
    if method == "POST" and below == PERSONAL:
        try:
            sent = ET.fromstring(body)
        except ET.ParseError:
            return None
        added = sent.find(NS + "entry")
        if sent.tag != NS + "Personal" or added is None or not added.findtext(NS + "name"):
            return None  # not an entry: unanswered, as before
        ET.register_namespace("", XSI_NAMESPACE)
        with Locked():
            if os.path.exists(document_file):
                with open(document_file, "rb") as f:
                    root = ET.fromstring(f.read())
            else:
                root = ET.Element(NS + "Personal")
            entry = ET.SubElement(root, NS + "entry")
            ET.SubElement(entry, NS + "name").text = added.findtext(NS + "name")
            ET.SubElement(entry, NS + "number").text = added.findtext(NS + "number") or ""
            with open(document_file + ".new", "wb") as f:
                f.write(ET.tostring(root, encoding="UTF-8", xml_declaration=True))
            os.replace(document_file + ".new", document_file)
        return 200, b""
    prefix = PERSONAL + "/"
    if method != "DELETE" or raw_below is None or not raw_below.startswith(prefix) or "/" in raw_below[len(prefix):]:
        return None
    name = urllib.parse.unquote(raw_below[len(prefix):])
    ET.register_namespace("", XSI_NAMESPACE)
    with Locked():
        if not os.path.exists(document_file):
            return 404, b""
        with open(document_file, "rb") as f:
            root = ET.fromstring(f.read())
        kept = next((entry for entry in root.iter(NS + "entry") if entry.findtext(NS + "name") == name), None)
        if kept is None:
            return 404, b""
        root.remove(kept)
        with open(document_file + ".new", "wb") as f:
            f.write(ET.tostring(root, encoding="UTF-8", xml_declaration=True))
        os.replace(document_file + ".new", document_file)
    return 200, b""


def stored(method, user, below, query):
    """The server's own document for a GET of the path below the user, None without one."""
    if method != "GET" or below is None:
        return None
    if below.startswith("services/") and below[len("services/"):] in SERVICES:
        return service_document(user, below[len("services/"):])
    document_file = os.path.join(HERE, "docs", below.encode().hex() + ".xml")
    if os.path.exists(document_file):
        with open(document_file, "rb") as f:
            return paged(f.read(), query)
    return None


def respond(status, body, content_type="application/xml"):
    out = sys.stdout.buffer
    out.write(f"Status: {status} {REASONS.get(status, 'Status')}\r\n".encode())
    out.write(f"Content-Type: {content_type}\r\n\r\n".encode())
    out.write(body)
    out.flush()


def main():
    method = os.environ.get("REQUEST_METHOD", "")
    raw_path, _, query = os.environ.get("REQUEST_URI", "").partition("?")
    length = int(os.environ.get("CONTENT_LENGTH") or 0)
    body = sys.stdin.buffer.read(length) if length > 0 else b""
    refused = os.environ.get("REDIRECT_STATUS", "200")
    if refused != "200":  # lighttpd's error handler: a request it answered itself
        log_request(raw_path, query, body, int(refused))
        respond(int(refused), b"", "text/plain")
        return
    path = urllib.parse.unquote(raw_path)
    user, below = None, None
    if path.startswith(USER_PREFIX) and "/" in path[len(USER_PREFIX):]:
        user, _, below = path[len(USER_PREFIX):].partition("/")
    raw_below = raw_path[len(USER_PREFIX):].partition("/")[2] if below is not None else None
    answer = find_answer(method, below, query) if below is not None else None
    document = stored(method, user, below, query)
    service = below[len("services/"):] if below is not None and below.startswith("services/") else None
    if answer is not None:
        status = int(answer["status"])
        if "body" in answer:
            content = answer["body"]
        else:
            content = document if document is not None else b""
        content_type = answer["content_type"]
        delay = int(answer["delay_ms"]) / 1000.0
    elif document is not None:
        status, content, content_type, delay = 200, document, "application/xml", 0
    elif below is not None and (located := anywhere(method, user, below, raw_below, body)) is not None:
        status, content = located
        content_type, delay = "application/xml" if content else "text/plain", 0
    elif below is not None and (edited := personal(method, below, raw_below, body)) is not None:
        status, content = edited
        content_type, delay = "text/plain", 0
    elif below is not None and (parked := call_park(method, below, query, body)) is not None:
        status, content = parked
        content_type, delay = "text/plain", 0
    elif method == "PUT" and service in SERVICES:
        status, content, content_type, delay = change_service(user, service, body), b"", "application/xml", 0
    else:
        status, content, content_type, delay = 404, b"", "text/plain", 0
    log_request(raw_path, query, body, status)
    if delay > 0:
        time.sleep(delay)
    respond(status, content, content_type)


main()
