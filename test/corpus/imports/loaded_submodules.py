# An import statement loads the module it names, which becomes an attribute of its package:
# a submodule loaded anywhere in the file is reached through its package without a report.
import email
import xml
from email import mime
from email.mime.text import MIMEText
from email.utils import formatdate


def use() -> None:
    email.utils.formatdate()  # !E: was not imported explicitly
    mime.text.MIMEText("x")  # !E: was not imported explicitly
    xml.dom  # E: Module `xml.dom` exists, but was not imported explicitly
    formatdate()
    MIMEText("y")
