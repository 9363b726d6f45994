// The records the operations take and answer, with their JSON keys exactly as the service writes
// them (api/types.test.js holds them against the service's record lists). Times are RFC 3339 text
// in UTC ("2025-03-01T08:30:00Z"), or null when the row has none; amounts are yuan as numbers (null
// only for a stored amount that is no number at all); ids and counts are whole numbers. The service
// reads a record by the same keys, and ignores keys it does not know.
// Nothing here runs: the module only names the shapes for the JSDoc of the calling functions.

// --- Accounts ---------------------------------------------------------------------------------

/**
 * The answer of Login and CurrentUserInfo.
 * @typedef {object} LoginResult
 * @property {number} userId
 * @property {string} username
 * @property {string} role 'admin' or 'staff'
 * @property {string} roleName "管理员" or "普通员工"
 * @property {boolean} mustChangePassword on the team server, signed in with the installation's
 *   initial password: only a new password (or signing out) is accepted until one is chosen
 */

/**
 * One row of the account list.
 * @typedef {object} UserItem
 * @property {number} id
 * @property {string} username
 * @property {string} role
 * @property {string} roleName
 * @property {number} enable 1 switched on, 0 off
 * @property {string|null} createTime
 */

// --- Customers --------------------------------------------------------------------------------

/**
 * A customer as the list, the detail and the search answer it, and as SaveCustomer takes it (id 0
 * creates one).
 * @typedef {object} Customer
 * @property {number} id
 * @property {string} name
 * @property {string} type
 * @property {string} contactName
 * @property {string} phone
 * @property {string} address
 * @property {string} source
 * @property {string} tags
 * @property {string} level
 * @property {number} ownerUserId
 * @property {string} remark
 * @property {string|null} createTime
 * @property {number} isDelete 1 once voided
 * @property {string} ownerName empty when the owner's account is gone
 * @property {string} nextVisitTime filled by the list only
 */

/**
 * The customer list's filters. The service matches these keys without regard to case (its own
 * spelling is Keyword, Type, Level, Page, PageSize, IncludeDeleted, SortBy, SortOrder).
 * @typedef {object} CustomerQuery
 * @property {string} keyword
 * @property {string} type
 * @property {string} level
 * @property {number} page
 * @property {number} pageSize
 * @property {boolean} [includeDeleted]
 * @property {'name'|'nextVisitTime'|''} [sortBy] left out (or '') for the newest first
 * @property {'asc'|'desc'|''} [sortOrder] '' for 'asc'; ties follow the id the same way
 */

/**
 * A follow-up of a customer; AddFollow reads customerId, followType, content, nextVisitTime and
 * attachmentPath.
 * @typedef {object} CustomerFollow
 * @property {number} id
 * @property {number} customerId
 * @property {string|null} followTime
 * @property {string} followType
 * @property {string} content
 * @property {string} nextVisitTime "YYYY-MM-DD" or ''
 * @property {string} attachmentPath
 * @property {number} createUserId
 * @property {string} createUserName
 */

/**
 * A quotation of a customer; AddQuote reads customerId, quoteName, quoteAmount, quoteDate, version
 * and filePath.
 * @typedef {object} CustomerQuote
 * @property {number} id
 * @property {number} customerId
 * @property {string} quoteName
 * @property {number} quoteAmount
 * @property {string} quoteDate "YYYY-MM-DD" or ''
 * @property {string} version
 * @property {string} filePath
 * @property {number} createUserId
 * @property {string} createUserName
 */

/**
 * The answer of GetCustomerDetail.
 * @typedef {object} CustomerDetail
 * @property {Customer} customer
 * @property {CustomerFollow[]} follows
 * @property {CustomerQuote[]} quotes
 * @property {Project[]} projects
 */

// --- Lists ------------------------------------------------------------------------------------

/**
 * A page of a list.
 * @template Row
 * @typedef {object} PageResult
 * @property {number} total rows matching the filters, over all pages
 * @property {number} page the page served, after correction
 * @property {number} pageSize the page size used, after correction
 * @property {number} totalPage 0 when total is 0
 * @property {Row[]} list
 */

// --- Projects ---------------------------------------------------------------------------------

/**
 * A project as the lists, the detail and the search answer it, and as SaveProject takes it (id 0
 * creates one).
 * @typedef {object} Project
 * @property {number} id
 * @property {number} customerId
 * @property {string} projectName
 * @property {string} contractNo
 * @property {number} contractAmount
 * @property {string} signDate "YYYY-MM-DD" or ''
 * @property {number} ownerUserId
 * @property {string} status
 * @property {string} remark
 * @property {string|null} createTime
 * @property {number} isDelete 1 once voided
 * @property {string} customerName
 * @property {string} ownerName empty when the owner's account is gone
 * @property {number} paidAmount the sum of the project's payment records
 * @property {number} dueAmount contract minus paid, never below 0
 */

/**
 * The project list's filters, matched without regard to case as CustomerQuery's (the service
 * spells them Keyword, Status, CustomerID, Page, PageSize, IncludeDeleted, Ageing, SortBy, SortOrder).
 * @typedef {object} ProjectQuery
 * @property {string} keyword
 * @property {string} status
 * @property {number} customerId 0 for every customer
 * @property {number} page
 * @property {number} pageSize
 * @property {boolean} [includeDeleted]
 * @property {string} [ageing] a bucket of ReceivableCharts: only the projects owing money of that age
 * @property {'projectName'|'contractAmount'|'dueAmount'|''} [sortBy] left out (or '') for the newest first
 * @property {'asc'|'desc'|''} [sortOrder] '' for 'asc'; ties follow the id the same way
 */

/**
 * @typedef {object} ProjectPaymentPlan
 * @property {number} id
 * @property {number} projectId
 * @property {string} planDate
 * @property {number} planAmount
 */

/**
 * @typedef {object} ProjectPaymentRecord
 * @property {number} id
 * @property {number} projectId
 * @property {string} realDate
 * @property {number} realAmount
 * @property {string} remark
 */

/**
 * @typedef {object} ProjectLog
 * @property {number} id
 * @property {number} projectId
 * @property {string|null} logTime
 * @property {string} content
 * @property {string} attachmentPath
 * @property {number} createUserId
 * @property {string} createUserName
 */

/**
 * A stored file of a project.
 * @typedef {object} ProjectAttachment
 * @property {number} id
 * @property {number} projectId
 * @property {string} fileName
 * @property {string} savePath relative to the program's folder, with backslashes
 * @property {number} fileSize bytes
 * @property {string|null} uploadTime
 */

/**
 * The answer of GetProjectDetail.
 * @typedef {object} ProjectDetail
 * @property {Project} project
 * @property {ProjectPaymentPlan[]} plans
 * @property {ProjectPaymentRecord[]} records
 * @property {ProjectLog[]} logs
 * @property {ProjectAttachment[]} attachments
 */

/**
 * The answer of an upload.
 * @typedef {object} UploadResult
 * @property {string} fileName the cleaned name, without the stamp
 * @property {string} savePath
 * @property {number} fileSize
 * @property {string} uploadTime local "YYYY-MM-DD HH:MM:SS"
 */

// --- Home screen and search -------------------------------------------------------------------

/**
 * @typedef {object} DashboardStats
 * @property {number} visitPendingCount
 * @property {number} paymentOverdueCount
 * @property {number} customerTotal
 * @property {number} totalDueAmount
 */

/**
 * A customer due for a visit.
 * @typedef {object} VisitReminder
 * @property {number} followId the due follow-up the date comes from
 * @property {number} customerId
 * @property {string} customerName
 * @property {string} contactName
 * @property {string} nextVisitTime
 * @property {string} ownerName
 */

/**
 * An instalment that has fallen due.
 * @typedef {object} PaymentReminder
 * @property {number} projectId
 * @property {string} projectName
 * @property {string} customerName
 * @property {string} planDate
 * @property {number} planAmount
 * @property {number} dueAmount what is still owed on the whole project
 * @property {boolean} overdue dated before today
 */

/**
 * The answer of GetDashboard.
 * @typedef {object} DashboardData
 * @property {DashboardStats} stats
 * @property {VisitReminder[]} visits
 * @property {PaymentReminder[]} payments
 */

/**
 * The answer of GlobalSearch: at most 20 of each, newest first.
 * @typedef {object} SearchResult
 * @property {Customer[]} customers
 * @property {Project[]} projects
 */

/**
 * Planned and received money of one month.
 * @typedef {object} MonthMoney
 * @property {string} month "YYYY-MM"
 * @property {number} plannedAmount instalments dated in the month
 * @property {number} receivedAmount receipts dated in the month
 */

/**
 * The projects owing money whose first unpaid instalment falls in one age.
 * @typedef {object} AgeingBucket
 * @property {string} bucket "notDue", "days1To30", "days31To90", "days91To180", "daysOver180" or "noPlan"
 * @property {number} dueAmount
 * @property {number} projectCount
 */

/**
 * A customer with what its projects still owe.
 * @typedef {object} CustomerOwing
 * @property {number} customerId
 * @property {string} customerName
 * @property {number} dueAmount
 * @property {number} projectCount
 */

/**
 * The answer of GetReceivableCharts.
 * @typedef {object} ReceivableCharts
 * @property {string} today the date the ages are counted from
 * @property {MonthMoney[]} months twelve, the current month last
 * @property {AgeingBucket[]} ageing the six buckets in their order
 * @property {CustomerOwing[]} topCustomers at most ten, the most owed first
 */

// --- Backup, workbooks and dialogs ------------------------------------------------------------

/**
 * @typedef {object} BackupResult
 * @property {string} filePath
 * @property {number} fileSize
 */

/**
 * @typedef {object} RestoreResult
 * @property {string} filePath
 */

/**
 * @typedef {object} BackupStatus
 * @property {boolean} builtInPassphrase whether packages are sealed with the pass phrase every copy knows
 */

/**
 * What an administrator sets for the automatic backup.
 * @typedef {object} AutoBackupSettings
 * @property {boolean} enabled
 * @property {string} folder "" until one is chosen
 * @property {number} keepCount 1 to 99, 7 unless set
 */

/**
 * One package the automatic backup wrote and verified, still in its folder.
 * @typedef {object} AutoBackupPackage
 * @property {string} fileName "velmora_auto_YYYYMMDD_HHMMSS.zip"
 * @property {string} filePath the folder joined with the name
 * @property {string} createTime "YYYY-MM-DD HH:MM:SS"
 * @property {number} fileSize bytes
 * @property {boolean} verified read back, authenticated and its database checked
 */

/**
 * The automatic backup's settings with the state around them.
 * @typedef {object} AutoBackupState
 * @property {boolean} enabled
 * @property {string} folder
 * @property {number} keepCount
 * @property {boolean} running a run is under way
 * @property {AutoBackupPackage} last the newest kept package; fileName "" when there is none
 * @property {string} lastRunTime when the last run ended; "" before any
 * @property {string} lastError why the last run failed; "" when it succeeded
 * @property {string} warning for the home screen; "" when all is well
 */

/**
 * The answer of both exports and of the template.
 * @typedef {object} ExportResult
 * @property {string} filePath
 * @property {number} rowCount 0 for the template
 */

/**
 * @typedef {object} ImportResult
 * @property {number} total
 * @property {number} success
 * @property {number} failed
 * @property {string[]} errors one message per failed row, in sheet order
 */

/**
 * One file type of a file dialog.
 * @typedef {object} Filter
 * @property {string} pattern "*.xlsx"; several separated by ";"
 * @property {string} name "Excel 文件 (*.xlsx)"
 */

/**
 * @typedef {object} DialogOptions
 * @property {string} title
 * @property {string} defaultDir
 * @property {string} defaultName
 * @property {Filter[]} filters
 */

export {}
